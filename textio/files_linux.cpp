/*
 * Asks statx about the open descriptor and repacks its answer as a struct stat, falling back to
 * fstat where statx is not implemented (ENOSYS).
 */
#include "textio/files_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace textio::sys {

bool linux_files::look_with_birth(int fd, struct stat& status, struct timespec& born, bool& born_known) {
    born_known = false;
    struct statx found;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &found) != 0)
        return errno == ENOSYS && fstat(fd, &status) == 0;
    // Fields not copied below, such as st_nlink, stay zero here, though the fstat path fills them.
    status = {};
    status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.st_ino = found.stx_ino;
    status.st_mode = found.stx_mode;
    status.st_uid = found.stx_uid;
    status.st_size = static_cast<off_t>(found.stx_size);
    // Still a success: the file system gave no birth time, and born is left unwritten.
    if ((found.stx_mask & STATX_BTIME) == 0) return true;
    born = {static_cast<time_t>(found.stx_btime.tv_sec), static_cast<long>(found.stx_btime.tv_nsec)};
    born_known = true;
    return true;
}

}  // namespace textio::sys
