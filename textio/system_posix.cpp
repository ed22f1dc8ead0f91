// The files and handles of Linux and other POSIX systems; the mapping of their errno is in
// system_posix_codes.cpp, their output open in output_open_posix.cpp, their events in
// events_posix.cpp, the end of a run in ending_posix.cpp.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/events_posix.h"
#include "textio/files_posix.h"
#include "textio/process_linux.h"
#include "textio/system.h"
#include "textio/system_platform.h"
#include "textio/system_posix_codes.h"

namespace textio::sys {

namespace {

using posix_events::take_interrupt_request;
using posix_files::close_and_refuse;
using posix_files::not_opened;
using posix_files::open_retrying;
using posix_files::opened_handle;

int argument_count = 0;
char** arguments = nullptr;
uint8_t program_path_bytes[255];
uint32_t program_path_length = 0;

// The files open for reading, so that no create can empty one of them.
struct OpenInput {
    bool used;
    Handle handle;
    dev_t device;
    ino_t inode;
};
constexpr int max_open_inputs = 16;
OpenInput open_inputs[max_open_inputs];

// The regular files that the standard output and error handles had at the start, which
// no open of the program changes.
struct ConsoleFile {
    bool regular;
    dev_t device;
    ino_t inode;
};
ConsoleFile console_files[2];

Outcome success(uint16_t value) { return Outcome{value, 0}; }
Outcome failure(uint16_t code) { return Outcome{0, code}; }

// A missing file is 2 only where its folder exists; otherwise the path is not found.
uint16_t code_from_open_errno(int error, const char* name) {
    if (error != ENOENT) return code_from_errno(error);
    char folder[name_capacity];
    int last_slash = -1;
    int length = 0;
    for (; length < name_capacity - 1 && name[length] != 0; ++length) {
        folder[length] = name[length];
        if (name[length] == '/') last_slash = length;
    }
    if (last_slash < 0) return code_file_not_found;
    folder[last_slash == 0 ? 1 : last_slash] = 0;
    struct stat status;
    if (stat(folder, &status) == 0 && S_ISDIR(status.st_mode)) return code_file_not_found;
    return code_path_not_found;
}

// A handle in non-blocking mode answers EAGAIN where another would wait: the call waits
// until the handle is ready and is tried again, as on a handle that blocks.
bool must_wait(int fd, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    struct pollfd ready = {fd, events, 0};
    ::poll(&ready, 1, -1);
    return true;
}

// What holds data, and would lose it if the output emptied or overwrote it while it is
// read: a regular file or a block device. A character device (a terminal, the null
// device) or a pipe is never emptied, and may be input and output at once.
bool holds_data(const struct stat& status) { return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode); }

bool remember_input(Handle handle, const struct stat& status) {
    for (OpenInput& input : open_inputs) {
        if (!input.used) {
            input = OpenInput{true, handle, status.st_dev, status.st_ino};
            return true;
        }
    }
    return false;
}

void forget_input(Handle handle) {
    for (OpenInput& input : open_inputs)
        if (input.used && input.handle == handle) input.used = false;
}

// A standard handle that the program was started without would be given to the first
// file that the program opens, which would then take console text and never be closed.
// Each gap is filled first, the lower ones before: with the null device, or, where that
// cannot be opened or is no device, with a pipe that nobody writes (an input at its end)
// or that nobody reads (a console whose text goes nowhere, as on a broken pipe). A gap
// that not even a pipe fills ends the run at once, before anything is opened, with code 4.
bool fill_with_null_device(int fd) {
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    struct stat status;
    if (opened == fd && fstat(opened, &status) == 0 && S_ISCHR(status.st_mode)) return true;
    ::close(opened);
    return false;
}

bool fill_with_pipe(int fd) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    const int kept = fd == 0 ? ends[0] : ends[1];
    const int other = fd == 0 ? ends[1] : ends[0];
    // The lower handles are open, so one end takes the gap itself; the write end moved
    // there closes the read end in its place.
    if (other != fd) ::close(other);
    if (kept == fd) return true;
    const bool moved = dup2(kept, fd) == fd;
    ::close(kept);
    return moved;
}

}  // namespace

// An open that a signal ends before it is done (one that waits for a FIFO's other side) is
// tried again.
int posix_files::open_retrying(const char* name, int flags) {
    int fd;
    do {
        take_interrupt_request();
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Opened posix_files::close_and_refuse(int fd, uint16_t code) {
    ::close(fd);
    return not_opened(code);
}

// The layer keeps handles in 16 bits.
Opened posix_files::opened_handle(int fd, bool device) {
    if (fd > 0xFFFF) return close_and_refuse(fd, code_no_handle);
    return Opened{static_cast<Handle>(fd), device, 0};
}

int posix_files::console_handle_of(const struct stat& status) {
    for (int which = 0; which < 2; ++which) {
        const ConsoleFile& file = console_files[which];
        if (file.regular && file.device == status.st_dev && file.inode == status.st_ino) return which + 1;
    }
    return -1;
}

bool posix_files::is_open_for_reading(const struct stat& status) {
    for (const OpenInput& input : open_inputs)
        if (input.used && input.device == status.st_dev && input.inode == status.st_ino)
            return true;
    return false;
}

void note_command_line(int argc, char** argv) {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && !fill_with_null_device(fd) && !fill_with_pipe(fd))
            _exit(code_no_handle);
    for (int which = 0; which < 2; ++which) {
        struct stat status;
        if (fstat(which + 1, &status) == 0 && S_ISREG(status.st_mode))
            console_files[which] = ConsoleFile{true, status.st_dev, status.st_ino};
    }
    argument_count = argc;
    arguments = argv;
    program_path_length = linux_process::program_path(program_path_bytes, sizeof program_path_bytes);
}

Opened platform::open_existing(const char* name) {
    int fd = open_retrying(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return not_opened(code_from_open_errno(errno, name));
    struct stat status;
    if (fstat(fd, &status) != 0) return close_and_refuse(fd, code_from_errno(errno));
    // Reading a directory as text makes no sense, though the system would allow the open.
    if (S_ISDIR(status.st_mode)) return close_and_refuse(fd, code_access_denied);
    Opened opened = opened_handle(fd, S_ISCHR(status.st_mode));
    if (opened.error == 0 && holds_data(status) && !remember_input(opened.handle, status))
        return close_and_refuse(fd, code_no_handle);
    return opened;
}

namespace {

// After a read that failed, with its errno: one that a signal interrupted, or that found
// a handle in non-blocking mode without data, is tried again until it gets its bytes or
// fails otherwise.
__attribute__((noinline)) Outcome read_again(Handle handle, uint8_t* into, uint16_t size) {
    ssize_t count = -1;
    while (count < 0 && (errno == EINTR || must_wait(handle, POLLIN))) {
        take_interrupt_request();
        count = ::read(handle, into, size);
    }
    if (count < 0) return failure(code_from_errno(errno));
    return success(static_cast<uint16_t>(count));
}

// The rest of a write whose first call did not take every byte: written is what that
// call gave. A handle in non-blocking mode (a socket, a terminal) may take part of the
// bytes: the rest follows as soon as it takes more, as on a handle that blocks. A signal
// that comes once part of them is written (a keyboard interrupt, anyone's SIGALRM) does
// not end the write either: the rest follows, and the next call takes a pending request,
// so that the stop sequence never writes out a block again that went out in part. Before
// the first byte the request is taken at once: the stop sequence then writes out the
// block whole. A failure once part of them is written ends the write with what was taken.
__attribute__((noinline)) Outcome write_rest(Handle handle, const uint8_t* from, uint16_t count, ssize_t written) {
    uint16_t done = 0;
    for (;;) {
        if (written > 0) {
            done = static_cast<uint16_t>(done + written);
            if (done == count) return success(done);
        } else if (written == 0 || (errno != EINTR && !must_wait(handle, POLLOUT))) {
            if (done > 0 || written == 0) return success(done);
            return failure(code_from_write_errno(errno));
        }
        if (done == 0) take_interrupt_request();
        written = ::write(handle, from + done, count - done);
    }
}

}  // namespace

Outcome platform::read(Handle handle, uint8_t* into, uint16_t size) {
    take_interrupt_request();
    const ssize_t count = ::read(handle, into, size);
    if (count >= 0) return success(static_cast<uint16_t>(count));
    return read_again(handle, into, size);
}

// Mostly one call writes every byte.
Outcome platform::write(Handle handle, const uint8_t* from, uint16_t count) {
    take_interrupt_request();
    const ssize_t written = ::write(handle, from, count);
    if (written == static_cast<ssize_t>(count)) return success(count);
    return write_rest(handle, from, count, written);
}

uint16_t platform::close(Handle handle) {
    take_interrupt_request();
    forget_input(handle);
    // After EINTR the descriptor is closed all the same on Linux: retrying could close a
    // descriptor that another open has been given meanwhile.
    if (::close(handle) != 0 && errno != EINTR) return code_from_write_errno(errno);
    return 0;
}

bool platform::is_character_device(Handle handle) {
    struct stat status;
    return fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

bool is_standard_handle(Handle handle) { return handle <= 2; }

// No word past the third is ever asked for, so the count may stop at what 16 bits hold.
uint16_t command_piece_count() {
    if (argument_count <= 1) return 0;
    return argument_count - 1 < 0xFFFF ? static_cast<uint16_t>(argument_count - 1) : 0xFFFF;
}

Bytes command_piece(uint16_t index) {
    const char* argument = arguments[index + 1];
    uint32_t length = 0;
    while (argument[length] != 0) ++length;
    return Bytes{reinterpret_cast<const uint8_t*>(argument), length};
}

Bytes program_path() { return Bytes{program_path_bytes, program_path_length}; }

void put_byte_unbuffered(uint8_t byte) {
    while (::write(1, &byte, 1) < 0 && (errno == EINTR || must_wait(1, POLLOUT))) {
    }
}

}  // namespace textio::sys
