#!/usr/bin/env python3
"""Benchmarks of parsplit and parrestore against the floor of their design and against the
tools that users would pick instead.

Generates its inputs, runs every command several times, and reports medians and ratios:
wall time, user CPU as a share of the run, peak memory, and the read and write calls of
each program against the least that its rules allow.

  bench/bench.py [--build DIR] [--mb N] [--paragraphs N] [--runs N] [--work DIR]

Only standard tools: /usr/bin/time, strace, dd, awk, csplit, cat.
"""

import argparse
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

MARGIN = 60


def make_wrapped_text(path, size):
    """CR LF text wrapped at 76 with its paragraphs run together: full lines are longer
    than the margin, the last line of a paragraph is not."""
    rng = random.Random(7)
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
             "tempor incididunt ut labore et dolore magna aliqua").split()
    written = 0
    with open(path, "wb") as out:
        while written < size:
            lines = []
            for _ in range(rng.randint(2, 6)):
                line = ""
                while len(line) < 76:
                    line += rng.choice(words) + " "
                lines.append(line[:76].rstrip())
            lines[-1] = lines[-1][: rng.randint(10, MARGIN)].rstrip()
            chunk = ("\r\n".join(lines) + "\r\n").encode()
            out.write(chunk)
            written += len(chunk)


def make_paragraphs(path, count):
    with open(path, "wb") as out:
        for n in range(count):
            out.write(b"paragraph %d, first line\r\nand its second line\r\n\r\n" % n)


def make_one_line(path, size):
    with open(path, "wb") as out:
        block = b"x" * (1 << 20)
        for _ in range(size // len(block)):
            out.write(block)
        out.write(b"x" * (size % len(block)))


def timed(command, cwd, stdout=subprocess.DEVNULL):
    """Runs the command under /usr/bin/time -v: wall seconds, user seconds, peak KiB."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command, cwd=cwd,
                       stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        text = report.read()
    def field(name):
        return re.search(re.escape(name) + r": (.*)", text).group(1).strip()
    wall_parts = [float(p) for p in field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")]
    wall = 0.0
    for part in wall_parts:
        wall = wall * 60 + part
    return wall, float(field("User time (seconds)")), int(field("Maximum resident set size (kbytes)"))


def median_of(runs, command, cwd, prepare=None, stdout=subprocess.DEVNULL):
    results = []
    for _ in range(runs):
        if prepare:
            prepare()
        results.append(timed(command, cwd, stdout))
    walls, users, peaks = zip(*results)
    return statistics.median(walls), statistics.median(users), max(peaks)


def syscalls(command, cwd):
    """The program's read and write calls: {(call, fd): count, ("write-bytes", fd): n}."""
    with tempfile.NamedTemporaryFile("r") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=read,write,openat,close,fstat,newfstatat,ftruncate",
                        "-o", log.name] + command, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        counts = {}
        started = False
        for line in log:
            line = re.sub(r"^\d+\s+", "", line)
            # The dynamic loader's own calls come before the program's first query of
            # standard output.
            if not started:
                started = line.startswith(("fstat(1", "newfstatat(1"))
                if not started:
                    continue
            m = re.match(r"(\w+)\((\d+)?", line)
            if not m:
                continue
            call = m.group(1)
            fd = int(m.group(2)) if m.group(2) else None
            counts[(call, fd)] = counts.get((call, fd), 0) + 1
        return counts


def row(name, wall, user, peak, floor_wall=None):
    ratio = f"{wall / floor_wall:5.2f}" if floor_wall else "     "
    share = f"{100 * user / wall:4.0f} %" if wall > 0 else "   - "
    print(f"  {name:<44} {wall:7.3f} s  ratio {ratio}  user {share}  peak {peak:6d} KiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="folder with parsplit and parrestore")
    parser.add_argument("--mb", type=int, default=100, help="size of the large inputs, MB")
    parser.add_argument("--paragraphs", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default=None, help="scratch folder (default: a new one in /tmp)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    parsplit = os.path.join(build, "parsplit")
    parrestore = os.path.join(build, "parrestore")
    work = args.work or tempfile.mkdtemp(prefix="parbench-")
    os.makedirs(work, exist_ok=True)
    size = args.mb * 1000 * 1000

    text = os.path.join(work, "text.txt")
    small = os.path.join(work, "small.txt")
    paragraphs = os.path.join(work, "paragraphs.txt")
    one_line = os.path.join(work, "one_line.txt")
    make_wrapped_text(text, size)
    make_wrapped_text(small, 1000 * 1000)
    make_paragraphs(paragraphs, args.paragraphs)
    make_one_line(one_line, size)

    print(f"{os.cpu_count()} cores; inputs of {args.mb} MB; {args.runs} runs each, medians")

    print(f"\nparrestore, margin {MARGIN}, on {args.mb} MB of wrapped text")
    out = os.path.join(work, "restored.txt")
    pr = median_of(args.runs, [parrestore, text, out, str(MARGIN)], work)
    out_size = os.path.getsize(out)
    dd = median_of(args.runs, ["dd", f"if={out}", f"of={work}/dd.txt", "bs=128"], work)
    row("parrestore", *pr, floor_wall=dd[0])
    row(f"dd bs=128 (a copy of the output's {out_size} bytes)", *dd, floor_wall=dd[0])
    with open(os.path.join(work, "awk.txt"), "wb") as sink:
        aw = median_of(args.runs, ["awk", f"{{print; if (length($0) <= {MARGIN + 1}) print \"\"}}", text],
                       work, stdout=sink)
    row("awk, the same rule", *aw, floor_wall=dd[0])
    with open(os.path.join(work, "cat.txt"), "wb") as sink:
        ct = median_of(args.runs, ["cat", text], work, stdout=sink)
    row("cat", *ct, floor_wall=dd[0])

    print(f"\nparrestore on {args.mb} MB without a line end")
    nl = median_of(args.runs, [parrestore, one_line, os.path.join(work, "one_out.txt"), str(MARGIN)], work)
    row("parrestore", *nl)

    print(f"\nparsplit on {args.paragraphs} paragraphs")
    split_dir = os.path.join(work, "split")
    def fresh():
        shutil.rmtree(split_dir, ignore_errors=True)
        os.makedirs(split_dir)
    ps = median_of(args.runs, [parsplit, paragraphs], split_dir, prepare=fresh)
    files = os.listdir(split_dir)
    file_sizes = [os.path.getsize(os.path.join(split_dir, f)) for f in files]
    aw = median_of(args.runs, ["awk", 'BEGIN { RS = "\\r\\n\\r\\n"; ORS = "\\r\\n\\r\\n" } '
                               '{ n++; f = sprintf("%08d.txt", n); print > f; close(f) }', paragraphs],
                   split_dir, prepare=fresh)
    cs = median_of(args.runs, ["csplit", "-s", "-z", "-n", "8", "-f", "", "-b", "%08d.txt", paragraphs,
                               "/^\r$/+1", "{*}"], split_dir, prepare=fresh)
    row("parsplit", *ps, floor_wall=aw[0])
    row("awk, a file per paragraph", *aw, floor_wall=aw[0])
    row("csplit at empty lines", *cs, floor_wall=aw[0])

    print("\nsystem calls against the least that the rules allow")
    counts = syscalls([parrestore, text, out, str(MARGIN)], work)
    reads = counts.get(("read", 3), 0)
    writes = counts.get(("write", 4), 0)
    least_reads = math.ceil(size / 128) + 1
    least_writes = out_size // 128 + 1
    print(f"  parrestore reads  {reads:9d}  least {least_reads:9d}  (one per 128 bytes and the end;"
          " each look at the end of the data reads again, so it may cost up to three)")
    print(f"  parrestore writes {writes:9d}  least {least_writes:9d}  (one per 128 bytes and the rest at close)")
    fresh()
    counts = syscalls([parsplit, paragraphs], split_dir)
    in_size = os.path.getsize(paragraphs)
    reads = counts.get(("read", 3), 0)
    writes = counts.get(("write", 4), 0)
    creates = sum(v for (call, fd), v in counts.items() if call == "openat") - 1
    least_writes = sum(s // 128 + 1 for s in file_sizes)
    print(f"  parsplit reads    {reads:9d}  least {math.ceil(in_size / 128) + 1:9d}")
    print(f"  parsplit writes   {writes:9d}  least {least_writes:9d}  (to the {len(files)} files)")
    print(f"  parsplit creates  {creates:9d}  least {len(files):9d}")

    print("\npeak memory")
    small_peak = median_of(1, [parrestore, small, os.path.join(work, "small_out.txt"), str(MARGIN)], work)[2]
    print(f"  parrestore: {small_peak} KiB at 1 MB, {pr[2]} KiB at {args.mb} MB")

    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
