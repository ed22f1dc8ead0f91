// What only Linux tells of the running process: its program file in /proc, and the code
// of a signal that a thread of the process sent with tkill or tgkill, as raise does.
#include "textio/process_linux.h"

#include <signal.h>
#include <stdint.h>
#include <unistd.h>

namespace textio::sys::linux_process {

uint32_t program_path(uint8_t* into, uint32_t capacity) {
    const ssize_t length = readlink("/proc/self/exe", reinterpret_cast<char*>(into), capacity);
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

bool sent_by_itself(const siginfo_t* info) {
    const bool sent = info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE;
    return sent && info->si_pid == getpid();
}

}  // namespace textio::sys::linux_process
