// The events of Linux and other POSIX systems: the keyboard interrupt (SIGINT) with its
// wake-up timer, the division fault (SIGFPE), the signals that a failed write must not
// raise, and the end of a run that SIGINT stopped.
#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include "textio/events_posix.h"
#include "textio/system.h"

namespace textio::sys {

namespace {

struct sigaction previous_interrupt_action;
struct sigaction previous_fault_action;
struct sigaction previous_alarm_action;
bool interrupt_caught = false;
// Set once a keyboard interrupt request has been handed to the layer, which then runs the
// stop sequence to its end.
bool interrupt_taken = false;
CaughtEvents layer_events = {nullptr, nullptr};

// A keyboard interrupt is honoured by the main flow, never inside the signal handler,
// so that the stop sequence always finds the layer's state as a finished call left it.
// The handler records the request; every system call takes a pending request before it
// starts (take_interrupt_request), and a call that the signal interrupts (none is
// restarted) returns EINTR and takes it when it tries again. The signal may come just
// after that check and before the call blocks: the handler therefore also starts a timer
// whose signal interrupts such a call every few milliseconds until the request is taken.
// A request taken during the stop sequence, while the console is written out, starts it
// anew.
volatile sig_atomic_t interrupt_requested = 0;

constexpr suseconds_t wake_up_interval_us = 5000;

void set_wake_up_timer(suseconds_t interval_us) {
    struct itimerval timer = {};
    timer.it_interval.tv_usec = interval_us;
    timer.it_value.tv_usec = interval_us;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// The main flow may be about to read errno of the call that the signal interrupted.
void on_interrupt(int) {
    const int saved_errno = errno;
    interrupt_requested = 1;
    set_wake_up_timer(wake_up_interval_us);
    errno = saved_errno;
}

void on_wake_up(int) {}

// Whether the process sent the signal to itself, as the compiler's division routine does
// on a processor without a division fault (32-bit ARM raises SIGFPE for a zero divisor).
bool sent_by_this_process(const siginfo_t* info) {
    const bool sent = info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE;
    return sent && info->si_pid == getpid();
}

// A division fault is a run-time error: one that the processor raised, at the faulting
// instruction, and one that the process raised itself, where no instruction faulted and
// the place is 0000:0000. The same signal sent by another process is no fault of the
// program: it gets the handling that it had when the program started, ignored or the
// default action.
void on_division_fault(int signal_number, siginfo_t* info, void*) {
    if (info->si_code > 0) {
        layer_events.division_fault(place_of(info->si_addr));
    } else if (sent_by_this_process(info)) {
        layer_events.division_fault(CodePlace{0, 0});
    } else if (previous_fault_action.sa_handler != SIG_IGN) {
        (void)signal(signal_number, SIG_DFL);
        (void)raise(signal_number);
    }
}

}  // namespace

void posix_events::take_interrupt_request() {
    if (interrupt_requested == 0) return;
    interrupt_requested = 0;
    set_wake_up_timer(0);
    interrupt_taken = true;
    layer_events.keyboard_interrupt();
}

// A run that a keyboard interrupt stopped ends by that signal, once the stop sequence is
// done, so that the program's caller sees it: a shell that runs it in a loop or a script
// then stops too, as for any program that Ctrl-C ends. The signal is given its default
// action and let through first; the status follows only should the signal not end it.
void end_process(uint8_t status) {
    if (interrupt_taken) {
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

void install_catches(const CaughtEvents& events) {
    layer_events = events;
    // A write to a closed pipe, or past the file-size limit, must fail with a code like
    // any other failed write, not end the process by a signal; this stays in force to the
    // end, for the report too.
    struct sigaction ignore = {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = on_division_fault;
    sigaction(SIGFPE, &action, &previous_fault_action);

    // A program started with the interrupt ignored, as a shell starts the background jobs
    // of a script, leaves it ignored.
    sigaction(SIGINT, nullptr, &previous_interrupt_action);
    if (previous_interrupt_action.sa_handler == SIG_IGN) return;
    struct sigaction wake_up = {};
    sigemptyset(&wake_up.sa_mask);
    wake_up.sa_handler = on_wake_up;
    sigaction(SIGALRM, &wake_up, &previous_alarm_action);
    struct sigaction interrupt = {};
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_handler = on_interrupt;
    sigaction(SIGINT, &interrupt, nullptr);
    interrupt_caught = true;
}

void undo_catches() {
    sigaction(SIGFPE, &previous_fault_action, nullptr);
    if (!interrupt_caught) return;
    interrupt_caught = false;
    sigaction(SIGINT, &previous_interrupt_action, nullptr);
    set_wake_up_timer(0);
    sigaction(SIGALRM, &previous_alarm_action, nullptr);
    // A request that came while the catch was in force and that no call has taken still
    // counts: it starts the stop sequence anew.
    posix_events::take_interrupt_request();
}

}  // namespace textio::sys
