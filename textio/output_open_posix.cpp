// The output open of Linux: the name resolved by the system, the
// layer's checks made on the file that the open reached, and only then the file emptied.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/files_posix.h"
#include "textio/system.h"
#include "textio/system_platform.h"
#include "textio/system_posix_codes.h"

namespace textio::sys {

namespace {

using posix_files::close_and_refuse;
using posix_files::is_open_for_reading;
using posix_files::not_opened;
using posix_files::open_retrying;
using posix_files::opened_handle;

// An open with O_CREAT does not tell whether it made the file. After a failed exclusive
// create it makes one only as the missing target of a symbolic link (or where the name
// went away meanwhile, which is refused as a kept file would be). A file that it made is
// empty, the process's own, and has the mode that the umask leaves of 0666: under a umask
// that takes every write bit (0222), such a file reached through a link is taken for a new
// one, as it may be; an empty file of no write bit that the name itself holds is kept.
bool may_be_just_made(const struct stat& found, const char* name) {
    if (!S_ISREG(found.st_mode) || found.st_size != 0 || found.st_uid != geteuid()) return false;
    const mode_t mask = umask(0);
    umask(mask);
    if ((found.st_mode & 07777) != (0666 & ~mask)) return false;
    struct stat named;
    return lstat(name, &named) == 0 && S_ISLNK(named.st_mode);
}

// What an output open keeps as it is: a folder, a file that the program is reading and a
// file that nobody may write (root could, but the layer refuses it for everyone), unless
// the open through made_through (a name, or nullptr) may just have made it.
bool must_keep(const struct stat& found, const char* made_through) {
    if (S_ISDIR(found.st_mode) || is_open_for_reading(found)) return true;
    return (found.st_mode & 0222) == 0 && !(made_through != nullptr && may_be_just_made(found, made_through));
}

constexpr int output_flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;

// The checks made on the handle that an open reached, and a handle that passed them made
// ready for writing: only a regular file is emptied, and only one that holds bytes. A
// handle opened with O_NONBLOCK waits again as any other does; a regular file takes no
// notice of the flag, which it keeps.
Opened checked_for_writing(int fd, const char* made_through, bool nonblocking) {
    if (fd > 0xFFFF) return close_and_refuse(fd, code_no_handle);
    struct stat found;
    if (fstat(fd, &found) != 0) return close_and_refuse(fd, code_from_errno(errno));
    if (must_keep(found, made_through)) return close_and_refuse(fd, code_access_denied);
    if (S_ISREG(found.st_mode)) {
        if (found.st_size != 0 && ftruncate(fd, 0) != 0) return close_and_refuse(fd, code_from_write_errno(errno));
    } else if (nonblocking) {
        // Should this fail, a write that meets EAGAIN still waits (system_posix.cpp).
        (void)fcntl(fd, F_SETFL, 0);
    }
    return opened_handle(fd, S_ISCHR(found.st_mode));
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Opens for writing the very file that the look (an O_PATH handle) reached, through the
// process's own link to that handle, whatever the name leads to meanwhile; the open waits
// as the file makes it wait (a FIFO for its reader). Where /proc is missing, the name is
// opened again and must still lead to that file: otherwise changed_since_look.
constexpr int changed_since_look = -2;
int open_looked_at(int look, const char* name, const struct stat& found) {
    char link[32] = "/proc/self/fd/";
    int end = 14;
    char digits[12];
    int count = 0;
    for (unsigned value = static_cast<unsigned>(look); count == 0 || value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) link[end++] = digits[--count];
    link[end] = 0;
    int fd = open_retrying(link, output_flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open_retrying(name, output_flags);
    if (fd < 0) return fd;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && same_file(opened, found)) return fd;
    ::close(fd);
    return changed_since_look;
}

Opened close_look_and_refuse(int look, uint16_t code) {
    ::close(look);
    return not_opened(code);
}

// The open that neither waits nor empties found a file but gave no handle: a FIFO that no
// reader has opened yet or a file under a lease (ENXIO, EWOULDBLOCK), or a file that the
// system refuses for a reason of its own (a read-only file system, a running program).
// The file is looked at as the system resolves the name now, and one that the layer keeps
// is refused with 5 before anything waits; a FIFO or a leased file that passed is opened
// again, waiting for it as an open without O_NONBLOCK does, and checked once more.
Opened open_after_no_handle(const char* name, int error) {
    const uint16_t code = code_from_create_errno(error);
    // These answers come before a file is reached, or refuse it already.
    if (code == code_path_not_found || code == code_access_denied || code == code_no_handle) return not_opened(code);
    const int look = ::open(name, O_PATH | O_CLOEXEC);
    if (look < 0) return not_opened(code);
    struct stat found;
    if (fstat(look, &found) != 0) return close_look_and_refuse(look, code);
    if (must_keep(found, nullptr)) return close_look_and_refuse(look, code_access_denied);
    if (error != ENXIO && error != EAGAIN && error != EWOULDBLOCK) return close_look_and_refuse(look, code);
    const int fd = open_looked_at(look, name, found);
    const int open_error = errno;
    ::close(look);
    if (fd == changed_since_look) return not_opened(code_access_denied);
    if (fd < 0) return not_opened(code_from_errno(open_error));
    // What the file became while the open waited is seen on the handle that writes it.
    return checked_for_writing(fd, nullptr, false);
}

}  // namespace

// The system resolves the output name, with every check that it makes while it follows
// links (nosymfollow, fs.protected_symlinks, one budget of links for the whole name), and
// the layer's checks are made on the file that the open reached. The exclusive create
// comes first: it follows no link and makes nothing where the name exists, so a new file
// costs one call. An existing name is opened by an open that neither waits (O_NONBLOCK)
// nor empties (no O_TRUNC), with O_CREAT: the missing target of a link is made through the
// link, a name gone since the create is made again, and the system's checks of opens that
// create in a shared sticky folder (fs.protected_regular, fs.protected_fifos) hold.
Opened platform::create_or_empty(const char* name) {
    const int made = open_retrying(name, output_flags | O_CREAT | O_EXCL);
    if (made >= 0) return opened_handle(made, false);
    if (errno != EEXIST) return not_opened(code_from_create_errno(errno));
    const int fd = open_retrying(name, output_flags | O_CREAT | O_NONBLOCK);
    if (fd < 0) return open_after_no_handle(name, errno);
    return checked_for_writing(fd, name, true);
}

}  // namespace textio::sys
