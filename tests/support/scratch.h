// Scratch folders and the files in them: made fresh for a test, read back, compared.
#pragma once

#include <map>
#include <string>

namespace textio::testing {

// A fresh folder that is removed, with all it holds, when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    // Every entry of the folder, by name: a file's bytes, or "<dir>" or "<other>".
    std::map<std::string, std::string> entries() const;

private:
    std::string path_;
};

// A tmpfs of this size ("16k") mounted on a folder while the object lives: a small disk
// that fills, or a file system made read-only. Mounting needs root; mounted() says whether
// it worked and error() why not.
class MountedTmpfs {
public:
    MountedTmpfs(const std::string& folder, const std::string& size);
    ~MountedTmpfs();  // unmounts it, if still mounted
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Mounts it again read-only, keeping what it holds; false when that fails.
    bool make_read_only();
    void unmount();

private:
    std::string folder_;
    std::string size_;
    bool mounted_ = false;
    std::string error_;
};

// Skips the test where the tmpfs could not be mounted, saying why.
#define SKIP_UNLESS_MOUNTED(tmpfs) \
    if (!(tmpfs).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (tmpfs).error()

// Every entry of a folder, as ScratchDir::entries gives them.
std::map<std::string, std::string> folder_entries(const std::string& folder);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Waits until something of this name exists (waits.h).
bool wait_until_exists(const std::string& path);

// Adds a test failure for every file missing from found, differing, or not expected.
void expect_files(const std::map<std::string, std::string>& found,
                  const std::map<std::string, std::string>& expected);

}  // namespace textio::testing
