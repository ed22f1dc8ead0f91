/*
 * Serves one flat folder of files, kept in memory, as a FUSE file system from a thread of the test
 * process, so that a test can stop a chosen call of a program midway. The constructor mounts it
 * and starts serve(), which answers requests from files_ and nodes_ and puts aside the reply to
 * the call that hold() described. The test calls hold() before the program makes that call, then
 * wait_until_held(), then release(). Both threads share this state under mutex_, and changed_
 * wakes the waiting test.
 */
#include "tests/support/slow_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace textio::testing {

// Returns an empty string on success, else the step that failed and why. unshare has to come
// first: making / private before it would change the namespace that the test was started in.
std::string enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Mounts made from here on are not passed back to the namespace that it came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return "";
}

namespace {

// Room for the largest write and its headers: 1048576 + 4096 = 1052672 bytes. The kernel refuses
// to read a request into a buffer too small for max_write, so the two constants change together.
constexpr size_t request_capacity = (1 << 20) + 4096;
constexpr uint32_t max_write = 1 << 20;

std::string command_name(uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Whether the system is ending the thread (SIGKILL pending), as when its process ends.
bool being_killed(uint32_t thread) {
    std::ifstream in("/proc/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        // The number after the 7 characters of the label is a hexadecimal mask in which signal n
        // is bit n - 1: SIGKILL, 9, is bit 8, so a mask of 100 answers true.
        const unsigned long long pending = std::stoull(line.substr(7), nullptr, 16);
        if ((pending >> (SIGKILL - 1) & 1) != 0) return true;
    }
    return false;
}

struct Reply {
    int error = 0;  // a positive errno, or 0
    std::string bytes;
};

template <typename T>
void append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

fuse_attr attributes(uint64_t node, bool folder, uint64_t size) {
    fuse_attr attr{};
    attr.ino = node;
    attr.size = size;
    attr.blocks = (size + 511) / 512;
    attr.mode = folder ? (S_IFDIR | 0777) : (S_IFREG | 0666);
    attr.nlink = folder ? 2 : 1;
    attr.blksize = 4096;
    return attr;
}

}  // namespace

SlowDevice::SlowDevice(const std::string& folder) : folder_(folder) {
    // O_CLOEXEC keeps the device out of programs that the test starts; a copy held there would
    // keep the connection open after the destructor's close.
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=" +
                                std::to_string(getuid()) + ",group_id=" + std::to_string(getgid()) + ",allow_other";
    if (mount("slow_device", folder_.c_str(), "fuse.slow_device", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("mounting a FUSE file system: ") + std::strerror(errno);
        close(device_);
        device_ = -1;
        return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
}

// The thread is told to stop and joined before device_ is closed, since it polls and reads that
// descriptor. After a failed mount there is neither thread nor descriptor, and those steps are
// passed over.
SlowDevice::~SlowDevice() {
    release();
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (server_.joinable()) server_.join();
    if (device_ >= 0) close(device_);
}

void SlowDevice::hold(HeldCall call, const std::string& name, int passed, const std::string& exempt,
                      uint64_t from_offset, std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    call_ = call;
    name_ = name;
    passed_ = passed;
    exempt_ = exempt;
    from_offset_ = from_offset;
    limit_ = limit;
    held_ = false;
    released_ = false;
}

bool SlowDevice::wait_until_held(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A release ends the wait too, and the result is false once serve() has answered the call. If
    // release() comes with nothing held, this wait runs to its limit.
    return changed_.wait_for(lock, limit, [this] { return held_ || released_; }) && held_;
}

bool SlowDevice::holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ && !released_;
}

void SlowDevice::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a held call is marked released; serve() answers it at its next turn, within about 20 ms
    // when no requests come. Otherwise clearing armed_ is enough to let the call through.
    if (held_) released_ = true;
    armed_ = false;
    changed_.notify_all();
}

std::map<std::string, std::string> SlowDevice::files() {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

// One request at a time; a held one is answered once released or past its limit, while
// the others go on.
void SlowDevice::serve() {
    std::vector<char> request(request_capacity);
    struct Pending {
        uint64_t unique;
        uint32_t thread;
        Reply reply;
        std::chrono::steady_clock::time_point until;
    };
    std::optional<Pending> pending;
    // The device takes one whole reply per write, with len equal to the bytes given and the error
    // negative, hence a single writev. An error goes out as the header alone, whatever bytes the
    // reply holds.
    const auto send = [this](uint64_t unique, const Reply& reply) {
        fuse_out_header header{};
        header.unique = unique;
        header.error = -reply.error;
        header.len = static_cast<uint32_t>(sizeof header + (reply.error == 0 ? reply.bytes.size() : 0));
        iovec parts[2] = {{&header, sizeof header},
                          {const_cast<char*>(reply.bytes.data()), reply.error == 0 ? reply.bytes.size() : 0}};
        // A request whose caller has gone answers ENOENT: nothing to do.
        (void)writev(device_, parts, 2);
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        // A thread that the system is ending waits for the answer all the same, and its
        // process with it: the device lets such a call go, as a network share lets go the
        // call of a process that is killed.
        if (pending && being_killed(pending->thread)) {
            send(pending->unique, Reply{EINTR, ""});
            pending.reset();
        }
        if (pending) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Past its limit the call counts as released too, so holding() turns false and a late
            // wait_until_held() returns false at once.
            if (released_ || std::chrono::steady_clock::now() >= pending->until) {
                send(pending->unique, pending->reply);
                pending.reset();
                held_ = false;
                released_ = true;
                changed_.notify_all();
            }
        }
        pollfd readable{device_, POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0) {
            if (readable.revents & (POLLERR | POLLHUP)) return;
            continue;
        }
        const ssize_t got = read(device_, request.data(), request.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
        fuse_in_header in{};
        std::memcpy(&in, request.data(), sizeof in);
        const char* body = request.data() + sizeof in;
        const size_t body_size = static_cast<size_t>(got) - sizeof in;
        // The protocol wants no answer to a forget and allows none to an interrupt, so a signal
        // short of SIGKILL does not end a held call.
        if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT) continue;

        std::unique_lock<std::mutex> lock(mutex_);
        std::string node_name;
        for (const auto& [name, node] : nodes_)
            if (node == in.nodeid) node_name = name;
        const auto entry = [&](const std::string& name) {
            fuse_entry_out out{};
            out.nodeid = nodes_[name];
            out.attr = attributes(out.nodeid, false, files_[name].size());
            return out;
        };
        Reply reply;
        std::optional<HeldCall> kind;
        uint64_t offset = 0;
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_in init{};
                std::memcpy(&init, body, std::min(body_size, sizeof init));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = FUSE_KERNEL_MINOR_VERSION;
                out.max_readahead = init.max_readahead;
                out.max_write = max_write;
                out.max_background = 16;
                out.congestion_threshold = 12;
                out.time_gran = 1;
                append(reply.bytes, out);
                break;
            }
            case FUSE_LOOKUP: {
                const std::string name(body);
                if (in.nodeid != FUSE_ROOT_ID || files_.count(name) == 0) {
                    reply.error = ENOENT;
                    break;
                }
                append(reply.bytes, entry(name));
                break;
            }
            case FUSE_GETATTR:
            case FUSE_SETATTR: {
                if (in.opcode == FUSE_SETATTR) {
                    fuse_setattr_in set{};
                    std::memcpy(&set, body, std::min(body_size, sizeof set));
                    if ((set.valid & FATTR_SIZE) != 0 && !node_name.empty()) files_[node_name].resize(set.size);
                }
                fuse_attr_out out{};
                out.attr = in.nodeid == FUSE_ROOT_ID ? attributes(FUSE_ROOT_ID, true, 0)
                                                     : attributes(in.nodeid, false, files_[node_name].size());
                append(reply.bytes, out);
                break;
            }
            case FUSE_OPEN:
            case FUSE_OPENDIR: {
                fuse_open_in open_in{};
                std::memcpy(&open_in, body, std::min(body_size, sizeof open_in));
                if (in.opcode == FUSE_OPEN && (open_in.flags & O_TRUNC) != 0) files_[node_name].clear();
                fuse_open_out out{};
                // FOPEN_DIRECT_IO sends reads to this server instead of the page cache; without it
                // a read could be answered from memory and not be there to hold.
                out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
                append(reply.bytes, out);
                break;
            }
            case FUSE_CREATE: {
                const std::string name(body + sizeof(fuse_create_in));
                if (nodes_.count(name) == 0) nodes_[name] = next_node_++;
                files_[name].clear();
                append(reply.bytes, entry(name));
                fuse_open_out out{};
                out.open_flags = FOPEN_DIRECT_IO;
                append(reply.bytes, out);
                break;
            }
            case FUSE_READ: {
                fuse_read_in read_in{};
                std::memcpy(&read_in, body, std::min(body_size, sizeof read_in));
                const std::string& bytes = files_[node_name];
                // A read at or past the end leaves the reply empty, which the caller sees as end
                // of file. substr stops at the end: from 10 bytes, offset 6 and size 100 give 4.
                if (read_in.offset < bytes.size())
                    reply.bytes = bytes.substr(read_in.offset, read_in.size);
                kind = HeldCall::read;
                offset = read_in.offset;
                break;
            }
            case FUSE_WRITE: {
                fuse_write_in write_in{};
                std::memcpy(&write_in, body, std::min(body_size, sizeof write_in));
                std::string& bytes = files_[node_name];
                const char* data = body + sizeof write_in;
                // Grows the file first, with zeros in a gap: 3 bytes written at offset 5 of a
                // 2-byte file make it 8 long, bytes 2 to 4 being zero. Without this, replace would
                // throw for an offset past the end.
                if (bytes.size() < write_in.offset + write_in.size) bytes.resize(write_in.offset + write_in.size);
                bytes.replace(write_in.offset, write_in.size, data, write_in.size);
                fuse_write_out out{};
                out.size = write_in.size;
                append(reply.bytes, out);
                break;
            }
            case FUSE_READDIR: {
                fuse_read_in read_in{};
                std::memcpy(&read_in, body, std::min(body_size, sizeof read_in));
                uint64_t index = 0;
                for (const auto& [name, node] : nodes_) {
                    // An entry's off is its place in nodes_, and the kernel sends back the last
                    // one it took: with offset 2 the listing goes on at the third. Unlinked names
                    // are counted but not listed, so an unlink does not shift the places of the
                    // others.
                    ++index;
                    if (index <= read_in.offset || files_.count(name) == 0) continue;
                    std::string dirent;
                    fuse_dirent head{};
                    head.ino = node;
                    head.off = index;
                    head.namelen = static_cast<uint32_t>(name.size());
                    head.type = S_IFREG >> 12;
                    append(dirent, head);
                    // A name of 5 characters takes 24 + 5 = 29 bytes, padded to 32, since each
                    // record has to start at a multiple of 8.
                    dirent.resize(FUSE_NAME_OFFSET, '\0');
                    dirent += name;
                    dirent.resize(FUSE_DIRENT_ALIGN(dirent.size()), '\0');
                    if (reply.bytes.size() + dirent.size() > read_in.size) break;
                    reply.bytes += dirent;
                }
                break;
            }
            case FUSE_UNLINK: {
                const std::string name(body);
                if (files_.erase(name) == 0) reply.error = ENOENT;
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                out.st.bsize = 4096;
                out.st.frsize = 4096;
                out.st.blocks = 1 << 20;
                out.st.bfree = 1 << 19;
                out.st.bavail = 1 << 19;
                out.st.files = 1024;
                out.st.ffree = 512;
                out.st.namelen = 255;
                append(reply.bytes, out);
                break;
            }
            // Sent when a program closes a descriptor, so holding it stops close(). It is answered
            // with success; after ENOSYS the kernel would send no more of them.
            case FUSE_FLUSH: kind = HeldCall::flush; break;
            // No extended attributes: a file's have to be asked for all the same.
            case FUSE_GETXATTR:
                kind = HeldCall::extended_attributes;
                reply.error = ENOSYS;
                break;
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FSYNC:
            case FUSE_FSYNCDIR:
            case FUSE_ACCESS: break;
            default: reply.error = ENOSYS; break;
        }
        // passed_ comes last and so counts down only on calls that meet every other condition.
        // With passed_ at 2, two such calls see 2 and 1 and go through, and the third sees 0 and
        // is held. offset stays 0 for calls other than reads, so a from_offset_ above 0 fits reads
        // alone.
        const bool held = armed_ && !pending && kind == call_ && node_name == name_ && offset >= from_offset_ &&
                          command_name(in.pid).rfind(exempt_, 0) != 0 && passed_-- == 0;
        if (held) {
            armed_ = false;
            held_ = true;
            // The reply is already built: a held read gives the bytes as they were when it was
            // asked for, whatever is written meanwhile.
            pending = Pending{in.unique, in.pid, reply, std::chrono::steady_clock::now() + limit_};
            changed_.notify_all();
            continue;
        }
        lock.unlock();
        send(in.unique, reply);
    }
}

}  // namespace textio::testing
