// Between the events of Linux and other POSIX systems (events_posix.cpp) and the files
// that use them: what a system call takes of the events (system_posix.cpp), and what the
// end of a run needs to know of them (ending_posix.cpp).
#pragma once

namespace textio::sys::posix_events {

// Hands a pending keyboard interrupt request to the layer, which then does not return;
// nothing while none is pending. Every call that may block calls it before it starts,
// and again when a signal has interrupted it (EINTR).
void take_interrupt_request();

// Whether a keyboard interrupt request has been handed to the layer, so that the run
// ends by that signal.
bool interrupt_stopped_the_run();

}  // namespace textio::sys::posix_events
