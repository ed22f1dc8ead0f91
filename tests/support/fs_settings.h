// The system's settings under /proc/sys/fs that guard shared sticky folders
// (protected_regular, protected_fifos, protected_symlinks), for the tests that change them
// or whose outcome depends on them.
#pragma once

#include <string>

namespace textio::testing {

// The settings are the whole machine's, and the test command runs the same tests in
// several builds side by side: a test that changes them, or one whose outcome depends on
// them, holds this lock meanwhile (a lock of a file that every test program of the machine
// names), so that no test puts back a value that another has just set, nor sees one change
// under it. A test that changes them holds it alone; those that only read them share it.
class FsSettingsLock {
public:
    enum class Use { read, change };
    explicit FsSettingsLock(Use use);
    ~FsSettingsLock();
    FsSettingsLock(const FsSettingsLock&) = delete;
    FsSettingsLock& operator=(const FsSettingsLock&) = delete;

private:
    int fd_;
};

// A setting given a value while the object lives, and put back after it (none: left as it
// is); error() says why it could not be set. Made while an FsSettingsLock for change is held.
class FsSetting {
public:
    FsSetting(const std::string& name, const char* value);
    ~FsSetting();
    FsSetting(const FsSetting&) = delete;
    FsSetting& operator=(const FsSetting&) = delete;
    const std::string& error() const { return error_; }

private:
    bool put(const std::string& value) const;
    std::string path_;
    std::string old_;
    std::string error_;
    bool set_ = false;
};

}  // namespace textio::testing
