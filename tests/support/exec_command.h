// A test aid for a child process that a test forks itself: the command run in its place,
// made ready before the fork. A child of a process with other threads may make only
// async-signal-safe calls until it execs (a lock that another thread held at the fork,
// such as the allocator's, stays held in the child), so everything that it needs is built
// here, in the parent.
#pragma once

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace textio::testing {

class PreparedCommand {
public:
    // The command (its first word a path), in this process's environment with these
    // settings ("NAME=value") put in the place of any of the same names.
    explicit PreparedCommand(std::vector<std::string> command, std::vector<std::string> settings = {})
        : words_(std::move(command)), settings_(std::move(settings)) {
        for (std::string& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!overridden(*entry)) envp_.push_back(*entry);
        for (std::string& setting : settings_) envp_.push_back(setting.data());
        envp_.push_back(nullptr);
    }

    // In the forked child: replaces it with the command, with SIGINT handled as the system
    // does by default; the child ends with 127 where that fails.
    [[noreturn]] void exec() const {
        signal(SIGINT, SIG_DFL);
        execve(argv_[0], argv_.data(), envp_.data());
        _exit(127);
    }

private:
    bool overridden(const char* entry) const {
        for (const std::string& setting : settings_) {
            const size_t name_end = setting.find('=') + 1;
            if (strncmp(entry, setting.c_str(), name_end) == 0) return true;
        }
        return false;
    }

    std::vector<std::string> words_;
    std::vector<std::string> settings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace textio::testing
