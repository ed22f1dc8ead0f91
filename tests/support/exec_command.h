// A test aid for a child process that a test forks itself: the command run in its place.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace textio::testing {

// Replaces the forked child with the command (its first word a path), with SIGINT handled
// as the system does by default; the child ends with 127 where that fails.
[[noreturn]] inline void exec_command(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    signal(SIGINT, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace textio::testing
