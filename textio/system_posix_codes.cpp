// How the answers of Linux and other POSIX systems become the layer's codes.
#include "textio/system_posix_codes.h"

#include <errno.h>

#include "textio/codes.h"

namespace textio::sys {

uint16_t code_from_errno(int error) {
    switch (error) {
        case ENOENT: return code_file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return code_path_not_found;
        case EMFILE:
        case ENFILE: return code_no_handle;
        case EACCES:
        case EPERM:
        case EISDIR: return code_access_denied;
        case EROFS: return code_write_protected;
        case ENXIO:
        case ENODEV: return code_not_ready;
        case EIO: return code_general_failure;
        default: break;
    }
    // The numbers 2 to 5 that errno gives and the cases above leave mean something other
    // than the fixed codes of the same numbers.
    if (error <= 0 || (error >= code_file_not_found && error <= code_access_denied))
        return code_other_failure;
    return code_of_system_number(static_cast<uint32_t>(error));
}

uint16_t code_from_write_errno(int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return code_disk_full;
    return code_from_errno(error);
}

// An open that creates answers ENOENT only where it cannot make the file for want of its
// folder, also the folder of a link's missing target: the path is not found.
uint16_t code_from_create_errno(int error) {
    return error == ENOENT ? code_path_not_found : code_from_errno(error);
}

}  // namespace textio::sys
