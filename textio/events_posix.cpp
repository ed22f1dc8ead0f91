// The events of Linux and other POSIX systems: the keyboard interrupt (SIGINT) with its
// wake-up timer, the division fault (SIGFPE) and the signals that a failed write must not
// raise; how a run that SIGINT stopped ends is in ending_posix.cpp.
#include <errno.h>
#include <signal.h>
#include <time.h>

#include "textio/events_posix.h"
#include "textio/process_linux.h"
#include "textio/system.h"

namespace textio::sys {

namespace {

struct sigaction previous_interrupt_action;
struct sigaction previous_fault_action;
struct sigaction previous_alarm_action;
// Whether SIGINT has this file's handler, which the program did not start with ignored.
bool interrupt_handler_installed = false;
// Set once a keyboard interrupt request has been handed to the layer, which then runs the
// stop sequence to its end.
bool interrupt_handed_to_layer = false;
CaughtEvents layer_events = {nullptr, nullptr};

// A keyboard interrupt is honoured by the main flow, never inside the signal handler,
// so that the stop sequence always finds the layer's state as a finished call left it.
// The handler records the request; every system call takes a pending request before it
// starts (take_interrupt_request), and a call that the signal interrupts (none is
// restarted) returns EINTR and takes it when it tries again. The signal may come just
// after that check and before the call blocks: the handler therefore also starts a timer
// whose signal (SIGALRM) interrupts such a call every few milliseconds until the request
// is taken. The timer is made once, as the catch is installed, so that the handler only
// sets it going, by a call that a signal handler may make (timer_settime). A request
// taken during the stop sequence, while the console is written out, starts it anew.
volatile sig_atomic_t pending_interrupt_signal = 0;

timer_t wake_up_timer;
bool wake_up_timer_made = false;
constexpr long wake_up_interval_ns = 5000000;

// Starts the wake-up timer with this interval, or stops it with 0.
void set_wake_up_timer(long interval_ns) {
    if (!wake_up_timer_made) return;
    struct itimerspec timer = {};
    timer.it_interval.tv_nsec = interval_ns;
    timer.it_value.tv_nsec = interval_ns;
    timer_settime(wake_up_timer, 0, &timer, nullptr);
}

// The main flow may be about to read errno of the call that the signal interrupted.
void on_interrupt(int) {
    const int saved_errno = errno;
    pending_interrupt_signal = 1;
    set_wake_up_timer(wake_up_interval_ns);
    errno = saved_errno;
}

void on_wake_up(int) {}

// A division fault is a run-time error: one that the processor raised, at the faulting
// instruction, and one that the process raised itself, as the compiler's division routine
// does on a processor without a division fault (32-bit ARM raises SIGFPE for a zero
// divisor), where no instruction faulted and the place is 0000:0000. The same signal sent
// by another process is no fault of the program: it gets the handling that it had when the
// program started, ignored or the default action.
void on_division_fault(int signal_number, siginfo_t* info, void*) {
    if (info->si_code > 0) {
        layer_events.division_fault(place_of(info->si_addr));
    } else if (linux_process::sent_by_itself(info)) {
        layer_events.division_fault(CodePlace{0, 0});
    } else if (previous_fault_action.sa_handler != SIG_IGN) {
        (void)signal(signal_number, SIG_DFL);
        (void)raise(signal_number);
    }
}

}  // namespace

void posix_events::take_interrupt_request() {
    if (pending_interrupt_signal == 0) [[likely]] return;
    pending_interrupt_signal = 0;
    set_wake_up_timer(0);
    interrupt_handed_to_layer = true;
    layer_events.keyboard_interrupt();
}

bool posix_events::interrupt_stopped_the_run() { return interrupt_handed_to_layer; }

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
    struct sigevent wake_up_signal = {};
    wake_up_signal.sigev_notify = SIGEV_SIGNAL;
    wake_up_signal.sigev_signo = SIGALRM;
    wake_up_timer_made = timer_create(CLOCK_MONOTONIC, &wake_up_signal, &wake_up_timer) == 0;
    struct sigaction interrupt = {};
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_handler = on_interrupt;
    sigaction(SIGINT, &interrupt, nullptr);
    interrupt_handler_installed = true;
}

void undo_catches() {
    sigaction(SIGFPE, &previous_fault_action, nullptr);
    if (!interrupt_handler_installed) return;
    interrupt_handler_installed = false;
    sigaction(SIGINT, &previous_interrupt_action, nullptr);
    set_wake_up_timer(0);
    sigaction(SIGALRM, &previous_alarm_action, nullptr);
    // A request that came while the catch was in force and that no call has taken still
    // counts: it starts the stop sequence anew.
    posix_events::take_interrupt_request();
}

}  // namespace textio::sys
