// Between the files and handles of Linux and other POSIX systems (system_posix.cpp) and
// their events (events_posix.cpp): the one thing that a system call takes of the events.
#pragma once

namespace textio::sys::posix_events {

// Hands a pending keyboard interrupt request to the layer, which then does not return;
// nothing while none is pending. Every call that may block calls it before it starts,
// and again when a signal has interrupted it (EINTR).
void take_interrupt_request();

}  // namespace textio::sys::posix_events
