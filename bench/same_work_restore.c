/* The floor for parrestore on the benchmark's text: its system calls and the least work
 * that its rule needs, done with the C library's fastest search and copy. It reads the
 * input in 128-byte blocks, finds each CR with memchr, moves the bytes between with memcpy
 * into a 128-byte output buffer, adds CR LF, and a second CR LF after a line no longer
 * than the margin, and writes each full block. It keeps no 255-byte line, knows no
 * Ctrl-Z and checks nothing: it holds only for text of short CR LF lines such as the
 * benchmark's. Built by bench/bench.py.
 *
 *   same_work_restore INPUT OUTPUT MARGIN */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char in[128], out[128];
static unsigned out_used;
static int out_fd;

static void put(const unsigned char* bytes, unsigned count) {
    while (count > 0) {
        unsigned room = sizeof out - out_used, taken = count < room ? count : room;
        memcpy(out + out_used, bytes, taken);
        out_used += taken;
        bytes += taken;
        count -= taken;
        if (out_used == sizeof out) {
            if (write(out_fd, out, sizeof out) != (ssize_t)sizeof out) _exit(1);
            out_used = 0;
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    int in_fd = open(argv[1], O_RDONLY);
    out_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in_fd < 0 || out_fd < 0) return 1;
    const long margin = strtol(argv[3], NULL, 10);
    long length = 0;
    int lf_may_follow = 0;
    ssize_t got;
    while ((got = read(in_fd, in, sizeof in)) > 0) {
        unsigned at = lf_may_follow && in[0] == '\n' ? 1 : 0;
        lf_may_follow = 0;
        while (at < (unsigned)got) {
            const unsigned char* cr = memchr(in + at, '\r', (size_t)got - at);
            const unsigned end = cr ? (unsigned)(cr - in) : (unsigned)got;
            put(in + at, end - at);
            length += end - at;
            if (!cr) break;
            put((const unsigned char*)"\r\n", 2);
            if (length <= margin) put((const unsigned char*)"\r\n", 2);
            length = 0;
            at = end + 1;
            if (at < (unsigned)got) {
                if (in[at] == '\n') ++at;
            } else {
                lf_may_follow = 1;
            }
        }
    }
    if (out_used > 0 && write(out_fd, out, out_used) != (ssize_t)out_used) return 1;
    return 0;
}
