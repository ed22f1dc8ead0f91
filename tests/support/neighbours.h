// A neighbour that changes names while a program opens them, and a file followed through
// whatever names it is given meanwhile: the aids of the race tests.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace textio::testing {

// A neighbour that takes one step after another, as fast as it can, while it lives.
class Neighbour {
public:
    explicit Neighbour(std::function<void()> step)
        : thread_([this, step] {
              while (!over_) step();
          }) {}
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;
    ~Neighbour() {
        over_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> over_{false};
    std::thread thread_;
};

// A file followed whatever names the exchanges give it: a handle that reaches it alone
// and opens it neither for reading nor for writing (O_PATH).
class Followed {
public:
    explicit Followed(const std::string& path);
    ~Followed();
    Followed(const Followed&) = delete;
    Followed& operator=(const Followed&) = delete;
    // Its size now, or -1.
    long long size() const;
    // Which of the names holds it now, or an empty string: asked while the names stay.
    std::string name_among(const std::vector<std::string>& names) const;

private:
    int fd_;
};

// Exchanges two names, each exchange one rename (renameat2 with RENAME_EXCHANGE).
std::function<void()> name_exchanges(const std::string& one, const std::string& other);

}  // namespace textio::testing
