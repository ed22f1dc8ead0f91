// The output open of Linux: the name looked at without any open for writing, the layer's
// checks made on that look, then one open that neither waits nor empties, with the
// system's guards of opens that create, its handle checked to be the file looked at, and
// only then the file emptied.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "textio/files_linux.h"
#include "textio/files_posix.h"
#include "textio/system.h"
#include "textio/system_platform.h"
#include "textio/system_posix_codes.h"

namespace textio::sys {

namespace {

using posix_files::close_and_refuse;
using posix_files::console_handle_of;
using posix_files::is_open_for_reading;
using posix_files::not_opened;
using posix_files::open_retrying;
using posix_files::opened_handle;

// What an output open keeps as it is: a folder, a file that the program is reading and a
// file that nobody may write (root could, but the layer refuses it for everyone).
bool must_keep(const struct stat& found) {
    return S_ISDIR(found.st_mode) || is_open_for_reading(found) || (found.st_mode & 0222) == 0;
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The open for writing: O_CREAT puts the system's checks of opens that create in a shared
// sticky folder in force (fs.protected_regular, fs.protected_fifos), and makes the missing
// target of a link; O_NONBLOCK keeps it from waiting for a FIFO's reader or a lease; and
// without O_TRUNC it changes nothing of the file it reaches.
int open_for_writing(const char* name) {
    return open_retrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_NONBLOCK);
}

// A handle that passed the checks made ready for writing: only a regular file is emptied,
// and only one that holds bytes. Another (a FIFO, a device) waits again as any other
// handle does; a regular file takes no notice of O_NONBLOCK, which it keeps.
Opened ready_for_writing(int fd, const struct stat& opened) {
    if (S_ISREG(opened.st_mode)) {
        if (opened.st_size != 0 && ftruncate(fd, 0) != 0) return close_and_refuse(fd, code_from_write_errno(errno));
    } else {
        // Should this fail, a write that meets EAGAIN still waits (system_posix.cpp).
        (void)fcntl(fd, F_SETFL, 0);
    }
    return opened_handle(fd, S_ISCHR(opened.st_mode));
}

// The handle must reach the very file that the look saw, and that file must still pass:
// anything else is a swap between the two calls, and nothing is written.
Opened checked_for_writing(int fd, const struct stat& found) {
    struct stat opened;
    if (fstat(fd, &opened) != 0) return close_and_refuse(fd, code_from_errno(errno));
    if (!same_file(opened, found) || must_keep(opened)) return close_and_refuse(fd, code_access_denied);
    return ready_for_writing(fd, opened);
}

// Whether the open found the file but gave no handle for want of the other side: a FIFO
// that no reader has opened yet, or a regular file under a lease that is being broken.
bool waits_for_other_side(int error, const struct stat& found) {
    if (error == ENXIO) return S_ISFIFO(found.st_mode);
    return (error == EAGAIN || error == EWOULDBLOCK) && S_ISREG(found.st_mode);
}

constexpr int wait_step_ms = 20;

// The existing file that the look found, decided on and opened. An open that found a file
// but gave no handle for want of the other side looks again, since the file that it met
// may have come since the look: one that is not the file looked at, that the layer keeps
// now, or whose answer the file looked at cannot give, is refused. A FIFO or a leased
// file that passed is waited for as the programs always did, by the same open tried again
// at short intervals, so that no open ever waits on a file that the layer or the system's
// guards refuse. A keyboard interrupt is taken before each try, and ends a pause at once.
Opened open_looked_at(const char* name, struct stat found) {
    if (must_keep(found)) return not_opened(code_access_denied);
    // The console's own file, named as an output: the copy goes through the console's
    // handle, so that both share one offset and neither overwrites the other.
    const int console = console_handle_of(found);
    if (console >= 0) return Opened{static_cast<Handle>(console), false, 0};
    for (;;) {
        const int fd = open_for_writing(name);
        if (fd >= 0) return checked_for_writing(fd, found);
        const int error = errno;
        if (error != ENXIO && error != EAGAIN && error != EWOULDBLOCK) return not_opened(code_from_create_errno(error));
        struct stat again;
        if (stat(name, &again) != 0 || !same_file(again, found) || must_keep(again))
            return not_opened(code_access_denied);
        if (!waits_for_other_side(error, again)) {
            // A device or a socket answers so for itself; another file cannot have, so
            // the open met one that came and went between two looks.
            const bool own_answer = error == ENXIO && (S_ISCHR(again.st_mode) || S_ISBLK(again.st_mode) ||
                                                       S_ISSOCK(again.st_mode));
            return not_opened(own_answer ? code_from_create_errno(error) : code_access_denied);
        }
        (void)::poll(nullptr, 0, wait_step_ms);
        found = again;
    }
}

bool before(const struct timespec& one, const struct timespec& other) {
    return one.tv_sec < other.tv_sec || (one.tv_sec == other.tv_sec && one.tv_nsec < other.tv_nsec);
}

// A moment after the look from which on every file made has that birth time or a later
// one, while every file that existed at the look has an earlier one: the fine clock read
// now, once the coarse clock that the system gives new files has reached it (at most a
// tick). A file's times are never later than the fine clock when it was made. False
// where a clock cannot be read: then no file counts as made by the run.
bool moment_after_look(struct timespec& moment) {
    if (clock_gettime(CLOCK_REALTIME, &moment) != 0) return false;
    struct timespec coarse{};
    do {
        if (clock_gettime(CLOCK_REALTIME_COARSE, &coarse) != 0) return false;
    } while (before(coarse, moment));
    return true;
}

// What the handle shows, and whether the open made that file: a regular file of this
// process's owner, empty, born no earlier than the moment after the look. Where the file
// system keeps no birth time, or no moment was had (nullptr), it cannot be told. False
// with errno set where the handle cannot be looked at.
bool look_at_handle(int fd, const struct timespec* moment, struct stat& opened, bool& made) {
    made = false;
    struct timespec born{};
    bool born_known = false;
    if (!linux_files::look_with_birth(fd, opened, born, born_known)) return false;
    if (moment == nullptr || !born_known || !S_ISREG(opened.st_mode) || opened.st_size != 0 ||
        opened.st_uid != geteuid())
        return true;
    made = !before(born, *moment);
    return true;
}

// The name reached no file when the look was made (a dangling link, or a name gone since
// the create): the system makes it through the open, the link's target included. A file
// that this run made is used whatever its mode (the umask or a folder's default ACL may
// leave it no write bit); one that the open found instead came between the look and the
// open, and passes the checks of any existing file, on its handle. Where it cannot be
// told which of the two it is, a file of no write bit is refused as if it had existed.
Opened open_where_no_file(const char* name) {
    struct timespec moment{};
    const bool timed = moment_after_look(moment);
    const int fd = open_for_writing(name);
    if (fd < 0) {
        const int error = errno;
        struct stat found;
        // A FIFO or a leased file that came meanwhile is looked at as any existing one.
        if ((error == ENXIO || error == EAGAIN || error == EWOULDBLOCK) && stat(name, &found) == 0)
            return open_looked_at(name, found);
        return not_opened(code_from_create_errno(error));
    }
    struct stat opened;
    bool made = false;
    if (!look_at_handle(fd, timed ? &moment : nullptr, opened, made)) return close_and_refuse(fd, code_from_errno(errno));
    if (made) return opened_handle(fd, false);
    if (must_keep(opened)) return close_and_refuse(fd, code_access_denied);
    return ready_for_writing(fd, opened);
}

}  // namespace

// The system resolves the output name, with every check that it makes while it follows
// links (nosymfollow, fs.protected_symlinks, one budget of links for the whole name). The
// exclusive create comes first: it follows no link and makes nothing where the name
// exists, so a new file costs one call. An existing name is looked at through the links
// (stat), which opens nothing: a file that the layer keeps is refused with nothing
// opened for writing, no watcher told of a write, no lease broken and no FIFO's reader
// reached. Only then is it opened, and emptied once its handle shows that same file.
Opened platform::create_or_empty(const char* name) {
    const int made = open_retrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL);
    if (made >= 0) return opened_handle(made, false);
    if (errno != EEXIST) return not_opened(code_from_create_errno(errno));
    struct stat found;
    if (stat(name, &found) != 0) return open_where_no_file(name);
    return open_looked_at(name, found);
}

}  // namespace textio::sys
