// How the answers of Windows become the layer's codes.
#include "textio/system_windows_codes.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "textio/codes.h"

namespace textio::sys {

// Named cases are settled first, then the hardware range; whatever is left falls to
// code_of_system_number.
uint16_t code_from_error(uint32_t error) {
    switch (error) {
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME: return code_path_not_found;
        case ERROR_IO_DEVICE: return code_general_failure;
        default: break;
    }
    // Both ends count, so the offset stays within 0 to 12: ERROR_CRC (23) gives
    // code_device_failure + 4.
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return static_cast<uint16_t>(code_device_failure + (error - ERROR_WRITE_PROTECT));
    return code_of_system_number(error);
}

uint16_t code_from_write_error(uint32_t error) {
    // Tested first, since code_from_error would pass both numbers, 112 and 39, on to
    // code_of_system_number.
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return code_disk_full;
    return code_from_error(error);
}

}  // namespace textio::sys
