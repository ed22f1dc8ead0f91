/* The floor for parsplit: the system calls that its rules require on the benchmark's
 * input, and nothing else. It reads the input in 128-byte blocks; for each paragraph (its
 * lines up to and including the empty line after them, CR LF everywhere) it writes the
 * announcement to standard output, creates the file, writes it in 128-byte blocks and the
 * rest, closes it and writes the confirmation. It looks for no line ends beyond the CR
 * LF CR LF that ends a paragraph, names the files with a counter of its own, and neither
 * queries a file nor writes an empty block. Built by bench/bench.py.
 *
 *   same_calls_split INPUT */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char out[128];
static int out_used;
static int out_fd = -1;

static void flush_out(void) {
    if (out_used > 0 && write(out_fd, out, (size_t)out_used) != out_used) _exit(1);
    out_used = 0;
}

static void begin_file(unsigned number) {
    char line[32];
    char name[16];
    snprintf(name, sizeof name, "%08u.txt", number);
    int length = snprintf(line, sizeof line, "opening %s... ", name);
    if (write(1, line, (size_t)length) != length) _exit(1);
    out_fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out_fd < 0) _exit(1);
}

static void end_file(void) {
    flush_out();
    if (close(out_fd) != 0) _exit(1);
    out_fd = -1;
    if (write(1, "OK\r\n", 4) != 4) _exit(1);
}

int main(int argc, char** argv) {
    static const char title[] = "title line of the same length as parsplit's\r\n";
    if (argc != 2) return 2;
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    if (write(1, title, sizeof title - 1) != (ssize_t)(sizeof title - 1)) return 1;
    char block[128];
    unsigned number = 0;
    unsigned tail = 0; /* the last four bytes, for CR LF CR LF */
    ssize_t got;
    while ((got = read(in, block, sizeof block)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (out_fd < 0) begin_file(++number);
            out[out_used++] = block[i];
            if (out_used == (int)sizeof out) flush_out();
            tail = tail << 8 | (unsigned char)block[i];
            if (tail == 0x0d0a0d0au) {
                end_file();
                tail = 0;
            }
        }
    }
    if (out_fd >= 0) end_file();
    close(in);
    return 0;
}
