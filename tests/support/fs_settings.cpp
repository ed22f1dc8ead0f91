#include "tests/support/fs_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/scratch.h"

namespace textio::testing {

// Not in the test's own temporary folder: every test program of the machine must name it.
constexpr const char* settings_lock_path = "/tmp/parsplit-tests-fs-settings.lock";

FsSettingsLock::FsSettingsLock(Use use) : fd_(open(settings_lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + settings_lock_path);
    // Readable and writable by every user, whatever the umask of the first test that made it.
    (void)fchmod(fd_, 0666);
    while (flock(fd_, use == Use::change ? LOCK_EX : LOCK_SH) != 0)
        if (errno != EINTR) throw std::runtime_error(std::string("cannot lock ") + settings_lock_path);
}

FsSettingsLock::~FsSettingsLock() { close(fd_); }

FsSetting::FsSetting(const std::string& name, const char* value) : path_("/proc/sys/fs/" + name) {
    if (value == nullptr) return;
    old_ = read_file(path_);
    if (old_.empty()) {
        error_ = path_ + " cannot be read";
        return;
    }
    set_ = put(value);
    if (!set_) error_ = path_ + " cannot be written: " + std::strerror(errno);
}

FsSetting::~FsSetting() {
    if (set_) (void)put(old_);
}

bool FsSetting::put(const std::string& value) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    close(fd);
    return written;
}

}  // namespace textio::testing
