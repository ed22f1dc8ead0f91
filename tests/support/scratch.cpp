/*
 * Makes temporary folders and tmpfs mounts that are taken away with their objects, and reads,
 * writes and compares the files in them. folder_entries() turns a folder into a map from name to
 * content, which expect_files() compares with the expected map, reporting differences as test
 * failures. A scratch folder that cannot be made throws, while a failed mount is only recorded, so
 * that the test can skip.
 */
#include "tests/support/scratch.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/waits.h"

namespace textio::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "textio-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Read-only entries would not stop removal by root, but do for other users.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

MountedTmpfs::MountedTmpfs(const std::string& folder, const std::string& size) : folder_(folder), size_(size) {
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size_).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
}

MountedTmpfs::~MountedTmpfs() { unmount(); }

bool MountedTmpfs::make_read_only() {
    // The system refuses this while a file on the mount is open for writing.
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, ("size=" + size_).c_str()) == 0;
}

void MountedTmpfs::unmount() {
    if (mounted_) umount(folder_.c_str());
    // Cleared so that the destructor does not unmount a second time after an explicit call.
    mounted_ = false;
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    write_file(*this / name, bytes);
}

std::map<std::string, std::string> ScratchDir::entries() const { return folder_entries(path_); }

std::map<std::string, std::string> folder_entries(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // Asked first because the other two questions follow links: a link to a file would
        // otherwise be listed with the bytes of its target.
        if (entry.is_symlink()) found[name] = "<link>";
        else if (entry.is_regular_file()) found[name] = read_file(entry.path().string());
        else if (entry.is_directory()) found[name] = "<dir>";
        else found[name] = "<other>";
    }
    return found;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool wait_until_exists(const std::string& path) {
    return wait_until(
        [&] {
            std::error_code ignored;
            // The link itself is looked at, so one whose target is missing counts as existing.
            return fs::exists(fs::symlink_status(path, ignored));
        },
        std::chrono::milliseconds(10));
}

void expect_files(const std::map<std::string, std::string>& found,
                  const std::map<std::string, std::string>& expected) {
    // Equal sizes do not settle it: found {a, b} against expected {a, c} passes here, and the
    // loops then report c missing and b unexpected.
    EXPECT_EQ(found.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        auto it = found.find(name);
        if (it == found.end())
            ADD_FAILURE() << "missing " << name;
        else
            EXPECT_EQ(shown(it->second), shown(bytes)) << name;
    }
    for (const auto& [name, bytes] : found)
        if (expected.count(name) == 0) ADD_FAILURE() << "unexpected " << name << ": " << shown(bytes);
}

}  // namespace textio::testing
