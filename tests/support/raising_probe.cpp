// A test program on the layer that sends itself the signal of a division fault, as the
// compiler's division routine does on a processor without one (32-bit ARM). Word 1 names
// the call: raise (to its own thread), kill (to its own process) or queue (sigqueue, to
// its own process with a value). Linux only.
#include <signal.h>
#include <unistd.h>

#include "textio/program.h"

using namespace textio;

namespace {

bool word_is(const char* expected) {
    BoundedString word = command_word(1);
    uint16_t i = 0;
    for (; expected[i] != 0; ++i)
        if (i >= word.length || word.bytes[i] != static_cast<uint8_t>(expected[i])) return false;
    return i == word.length;
}

}  // namespace

void main_routine() {
    if (word_is("raise")) (void)raise(SIGFPE);
    if (word_is("kill")) (void)kill(getpid(), SIGFPE);
    if (word_is("queue")) (void)sigqueue(getpid(), SIGFPE, sigval{});
}
