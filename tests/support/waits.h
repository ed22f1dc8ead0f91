// The tests' waits for a state: a program's handler, the call that it sits in, a file
// that it makes.
#pragma once

#include <chrono>
#include <thread>

namespace textio::testing {

// A wait ends as soon as its state is there, so that a sound run passes however busy the
// machine is; the limit ends only a wait for a state that never comes, which is a fault.
// It is generous because a slow run must not meet it: beside busy loops a sanitizer
// build's start alone can take seconds, and the test then fails at the limit rather
// than a moment after it.
constexpr std::chrono::seconds state_wait_limit{60};

// The limit of a run that is to end by itself, past which it counts as hung: generous
// for the same reason, since a hang is the fault and a slow run is not.
constexpr std::chrono::seconds run_hang_limit{60};

// Looks every pause until reached() holds; false once the limit has passed.
template <class Reached>
bool wait_until(Reached reached, std::chrono::microseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + state_wait_limit;
    for (;;) {
        if (reached()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace textio::testing
