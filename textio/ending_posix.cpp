// How a run ends on Linux and other POSIX systems, and where a place in its code lies.
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include "textio/events_posix.h"
#include "textio/system.h"

// Set by the linker to the first byte of the program image.
extern "C" const char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

namespace textio::sys {

// A run that a keyboard interrupt stopped ends by that signal, once the stop sequence is
// done, so that the program's caller sees it: a shell that runs it in a loop or a script
// then stops too, as for any program that Ctrl-C ends. The signal is given its default
// action and let through first; the status follows only should the signal not end it.
void end_process(uint8_t status) {
    if (posix_events::interrupt_stopped_the_run()) {
        struct sigaction default_action = {};
        sigemptyset(&default_action.sa_mask);
        default_action.sa_handler = SIG_DFL;
        sigaction(SIGINT, &default_action, nullptr);
        sigset_t interrupt_only;
        sigemptyset(&interrupt_only);
        sigaddset(&interrupt_only, SIGINT);
        sigprocmask(SIG_UNBLOCK, &interrupt_only, nullptr);
        (void)raise(SIGINT);
    }
    _exit(status);
}


CodePlace place_of(const void* code_address) {
    uintptr_t relative = reinterpret_cast<uintptr_t>(code_address) -
                         reinterpret_cast<uintptr_t>(__executable_start);
    return CodePlace{static_cast<uint16_t>(relative >> 16), static_cast<uint16_t>(relative)};
}

}  // namespace textio::sys
