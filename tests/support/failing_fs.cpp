// A file system in user space (FUSE) of files in memory, mounted on a folder, that fails
// one call as its first word says, for answers that the system gives only for real:
//   failing_fs flush FOLDER     every close of a file answers EIO (its flush fails)
//   failing_fs one-byte FOLDER  the first write takes one byte, every later one answers EIO
// It runs in the foreground until the folder is unmounted.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

namespace {

bool flush_fails = false;
bool write_cut = false;  // the first write is cut after one byte
bool written = false;    // a write has come
std::map<std::string, std::string> files;

int get_attributes(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0777;
        status->st_nlink = 2;
        return 0;
    }
    const auto file = files.find(path);
    if (file == files.end()) return -ENOENT;
    status->st_mode = S_IFREG | 0666;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(file->second.size());
    return 0;
}

int read_folder(const char*, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    fill(entries, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(entries, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& file : files) fill(entries, file.first.c_str() + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

// Every read and write goes to the file system as it is made, not through the cache.
int create(const char* path, mode_t, fuse_file_info* file) {
    files[path];
    file->direct_io = 1;
    return 0;
}

int open(const char* path, fuse_file_info* file) {
    if (files.count(path) == 0) return -ENOENT;
    file->direct_io = 1;
    return 0;
}

int truncate(const char* path, off_t size, fuse_file_info*) {
    files[path].resize(static_cast<size_t>(size));
    return 0;
}

int read(const char* path, char* to, size_t size, off_t offset, fuse_file_info*) {
    const std::string& bytes = files[path];
    if (static_cast<size_t>(offset) >= bytes.size()) return 0;
    const size_t count = std::min(size, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(to, bytes.data() + offset, count);
    return static_cast<int>(count);
}

int write(const char* path, const char* from, size_t size, off_t offset, fuse_file_info*) {
    if (write_cut) {
        if (written) return -EIO;
        size = 1;
    }
    written = true;
    std::string& bytes = files[path];
    if (bytes.size() < static_cast<size_t>(offset) + size) bytes.resize(static_cast<size_t>(offset) + size);
    std::memcpy(bytes.data() + offset, from, size);
    return static_cast<int>(size);
}

int flush(const char*, fuse_file_info*) { return flush_fails ? -EIO : 0; }

int unlink(const char* path) { return files.erase(path) == 1 ? 0 : -ENOENT; }

int set_times(const char*, const timespec*, fuse_file_info*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    flush_fails = std::strcmp(argv[1], "flush") == 0;
    write_cut = std::strcmp(argv[1], "one-byte") == 0;
    if (!flush_fails && !write_cut) return 2;
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.create = create;
    operations.open = open;
    operations.truncate = truncate;
    operations.read = read;
    operations.write = write;
    operations.flush = flush;
    operations.unlink = unlink;
    operations.utimens = set_times;
    // In the foreground, on one thread.
    char foreground[] = "-f";
    char one_thread[] = "-s";
    char* words[] = {argv[0], foreground, one_thread, argv[2], nullptr};
    return fuse_main(4, words, &operations, nullptr);
}
