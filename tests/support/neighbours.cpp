/*
 * Aids for races over file names: an O_PATH descriptor pins one file, which is then recognised by
 * inode and device while renameat2 swaps names around it.
 */
#include "tests/support/neighbours.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio::testing {

Followed::Followed(const std::string& path) : fd_(open(path.c_str(), O_PATH | O_CLOEXEC)) {}

Followed::~Followed() {
    if (fd_ >= 0) close(fd_);
}

long long Followed::size() const {
    struct stat found;
    return fd_ >= 0 && fstat(fd_, &found) == 0 ? static_cast<long long>(found.st_size) : -1;
}

std::string Followed::name_among(const std::vector<std::string>& names) const {
    struct stat self;
    if (fd_ < 0 || fstat(fd_, &self) != 0) return "";
    for (const std::string& name : names) {
        struct stat found;
        // Inode numbers are unique only within one device, so both must match; lstat keeps a
        // symbolic link to the file from counting as the file.
        if (lstat(name.c_str(), &found) == 0 && found.st_ino == self.st_ino && found.st_dev == self.st_dev) return name;
    }
    return "";
}

std::function<void()> name_exchanges(const std::string& one, const std::string& other) {
    // Both names are captured by copy, so the step can outlive the caller's strings.
    return [one, other] { (void)renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE); };
}

}  // namespace textio::testing
