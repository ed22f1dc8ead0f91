// A test aid: a slow device, a small file system of the test's own over /dev/fuse (the
// FUSE protocol of the kernel, served by a thread of the test), mounted in a private
// mount namespace, which holds one chosen call of a process for as long as the test
// wishes, as a slow network share would.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace textio::testing {

// Moves the calling process's thread into a mount namespace of its own, whose mounts
// reach no other process (a process that it starts afterwards is in it too); an empty
// string when that worked, otherwise why not.
std::string enter_private_mount_namespace();

// The calls of a file that the device can hold: a read, the flush of a close, and a look
// at its extended attributes (where Wine keeps the DOS attributes, which it looks at for
// the information of an open file; not at the name's attributes, which it looks at while
// it finds a name, under a lock of its own that a new thread of the process waits for).
enum class HeldCall { read, flush, extended_attributes };

// A flat folder of files in memory, mounted on a folder while the object lives. Every
// file is read and written straight, each call of a program one call of the device, and
// its attributes are never kept by the kernel, so that each look at a file reaches the
// device. A held call is let go (with EINTR) when the system ends the thread that made
// it, as a network share does for a killed process; a thread in a call that the device
// holds cannot end before.
class SlowDevice {
public:
    explicit SlowDevice(const std::string& folder);
    ~SlowDevice();  // lets a held call go and unmounts the device
    SlowDevice(const SlowDevice&) = delete;
    SlowDevice& operator=(const SlowDevice&) = delete;

    // Why the device could not be mounted; empty when it was.
    const std::string& error() const { return error_; }

    // Holds the call of this kind on this file that comes after `passed` such calls,
    // made by a process whose command name does not begin with exempt (whose calls are
    // never held), at most for the limit; a read at or past this offset only.
    void hold(HeldCall call, const std::string& name, int passed, const std::string& exempt, uint64_t from_offset = 0,
              std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
    // Waits until the call is held, at most for this long.
    bool wait_until_held(std::chrono::milliseconds limit);
    // Whether the call is held now: not yet answered, or let go only as its thread ended.
    bool holding();
    // Answers the held call now.
    void release();

    // The files and their bytes.
    std::map<std::string, std::string> files();

private:
    void serve();

    std::string folder_;
    std::string error_;
    int device_ = -1;
    bool mounted_ = false;
    std::thread server_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> files_;
    std::map<std::string, uint64_t> nodes_;
    uint64_t next_node_ = 2;
    // The call to hold, and the state of its holding.
    bool armed_ = false;
    HeldCall call_ = HeldCall::read;
    std::string name_;
    int passed_ = 0;
    std::string exempt_;
    uint64_t from_offset_ = 0;
    std::chrono::milliseconds limit_{0};
    bool held_ = false;
    bool released_ = false;
    bool stopping_ = false;
};

}  // namespace textio::testing
