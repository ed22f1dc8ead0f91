#!/usr/bin/env python3
"""Benchmarks of parsplit and parrestore against the floor of their design and against the
tools that users would pick instead.

Generates its inputs, runs the commands that it compares in turn, several rounds, and
reports medians and ratios: wall time, user CPU as a share of the run, peak memory, and
the read and write calls of each program against the least that its rules allow. Where
valgrind is installed it also counts the instructions that each program and its floor run
(callgrind), which, unlike the times, do not change with the machine's load.

The user time that the system counts for a run of many small system calls also holds the
cost of entering and leaving the system for each call, so dd, which does no work of its
own, is counted a large share too. The program's own work is therefore also timed apart:
in_memory_run (built beside the programs with PAR_BENCH) runs parrestore over the same
bytes held in memory, without a system call.

  bench/bench.py [--build DIR] [--mb N] [--paragraphs N] [--runs N] [--cpu N] [--work DIR]

--cpu runs every timed command on that one core (taskset), so that the commands that it
compares share the same core in turn. Only standard tools: /usr/bin/time, strace, dd,
awk, csplit, cat; taskset and valgrind where they are asked for or found.
"""

import argparse
import filecmp
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MARGIN = 60


def make_wrapped_text(path, size):
    """CR LF text as a wrapping at a right margin leaves it, with its paragraphs run
    together: lines of 50 to 72 bytes, ended at a word, about half of them no longer than
    the margin of 60."""
    rng = random.Random(7)
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
             "tempor incididunt ut labore et dolore magna aliqua").split()
    written = 0
    with open(path, "wb") as out:
        while written < size:
            length = rng.randint(50, 72)
            line = ""
            while len(line) < length:
                line += rng.choice(words) + " "
            chunk = (line[:length].rstrip() + "\r\n").encode()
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


PINNED = []


def timed(command, cwd, stdout=subprocess.DEVNULL):
    """Runs the command under /usr/bin/time -v: wall seconds, user seconds, peak KiB. The
    wall time is taken here, to the microsecond, around the whole run (the start of time
    and taskset, the same for every command, included): time gives it in hundredths, as
    much as the gap between a program and its floor."""
    with tempfile.NamedTemporaryFile("r") as report:
        started = time.perf_counter()
        subprocess.run(PINNED + ["/usr/bin/time", "-v", "-o", report.name] + command, cwd=cwd,
                       stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - started
        text = report.read()
    def field(name):
        return re.search(re.escape(name) + r": (.*)", text).group(1).strip()
    return wall, float(field("User time (seconds)")), int(field("Maximum resident set size (kbytes)"))


class Command:
    """One command to time: its words, its folder, what it writes to standard output (a
    path, or None for /dev/null, a device) and what to do before each run."""

    def __init__(self, name, words, cwd, stdout=None, prepare=None):
        self.name, self.words, self.cwd, self.stdout, self.prepare = name, words, cwd, stdout, prepare
        self.results = []

    def run_once(self):
        if self.prepare:
            self.prepare()
        if self.stdout is None:
            self.results.append(timed(self.words, self.cwd))
        else:
            with open(self.stdout, "wb") as sink:
                self.results.append(timed(self.words, self.cwd, stdout=sink))

    def medians(self):
        """Median wall time, median user time, peak memory, and the least and the most wall
        time of the runs."""
        walls, users, peaks = zip(*self.results)
        return statistics.median(walls), statistics.median(users), max(peaks), min(walls), max(walls)


def ratio_of_rounds(command, floor):
    """The median over the rounds of the command's wall time over the floor's in the same
    round: a change of the machine's load between rounds falls on both sides of each."""
    ratios = [a[0] / b[0] for a, b in zip(command.results, floor.results) if b[0] > 0]
    return f"{statistics.median(ratios):.3f}" if ratios else "none (the floor's runs were too short to time)"


def instructions(command, cwd):
    """The instructions that the command runs, counted by callgrind, or None without
    valgrind."""
    if shutil.which("valgrind") is None:
        return None
    report = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", report.stderr).group(1))


def instruction_row(name, count, floor):
    if count is not None:
        print(f"  {name:<50} {count / 1e6:9.1f} M instructions  ratio {count / floor:5.2f}")


def measure(runs, commands):
    """Runs the commands in turn, round after round, so that a change in the machine's
    load while the benchmark runs falls on all of them alike; every other round in the
    reverse order, so that no command always follows the same other one (the one before
    leaves its dirty pages for the system to write back while the next one runs)."""
    for round_number in range(runs):
        for command in commands if round_number % 2 == 0 else reversed(commands):
            command.run_once()
    return [command.medians() for command in commands]


def syscalls(command, cwd):
    """The program's calls after start-up: {(call, fd): count}, and ("output writes", None): the
    writes to the files that it opened for writing, whatever their handles."""
    with tempfile.NamedTemporaryFile("r") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=read,write,openat,close,fstat,newfstatat,ftruncate",
                        "-o", log.name] + command, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        counts = {}
        created = set()
        outputs = set()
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
            made = re.match(r"openat\(.*O_CREAT.*= (\d+)$", line.strip())
            opened = re.match(r"openat\(.*O_WRONLY.*= (\d+)$", line.strip())
            if opened:
                outputs.add(int(opened.group(1)))
            if made:
                created.add(int(made.group(1)))
            elif call == "close":
                created.discard(fd)
                outputs.discard(fd)
            elif call == "write" and fd in outputs:
                counts[("output writes", None)] = counts.get(("output writes", None), 0) + 1
            if call == "write" and re.search(r", 0\) += ", line):
                counts[("empty writes", None)] = counts.get(('empty writes', None), 0) + 1
            elif call in ("fstat", "newfstatat") and fd in created:
                counts[("created queries", None)] = counts.get(('created queries', None), 0) + 1
        return counts


def own_work(build, text):
    """The CPU seconds of parrestore's run over the text held in memory, without system
    calls (the median of three), or None when in_memory_run was not built."""
    tool = os.path.join(build, "in_memory_run")
    if not os.path.exists(tool):
        return None
    seconds = []
    for _ in range(3):
        report = subprocess.run([tool, text, str(MARGIN)], capture_output=True, text=True, check=True)
        seconds.append(float(report.stdout.split()[0]))
    return statistics.median(seconds)


def percent(part, whole):
    """The part as a share of the whole, or a dash where the whole is too short to time
    (the clock counts hundredths of a second)."""
    return f"{100 * part / whole:4.0f} %" if whole > 0 else "   - "


def row(name, wall, user, peak, least, most, floor_wall=None):
    ratio = f"{wall / floor_wall:5.2f}" if floor_wall else "     "
    share = percent(user, wall)
    print(f"  {name:<50} {wall:7.3f} s ({least:.3f} to {most:.3f})  ratio {ratio}  user {share}"
          f"  peak {peak:6d} KiB")


def build_floor(build, name):
    """Compiles bench/NAME.c beside the programs; its path."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".c")
    tool = os.path.join(build, name)
    subprocess.run(["cc", "-O2", "-o", tool, source], check=True)
    return tool


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="folder with parsplit and parrestore")
    parser.add_argument("--mb", type=int, default=100, help="size of the large inputs, MB")
    parser.add_argument("--paragraphs", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=None, help="the one core of every timed run (taskset)")
    parser.add_argument("--work", default=None, help="scratch folder (default: a new one in /tmp)")
    args = parser.parse_args()
    if args.cpu is not None:
        PINNED[:] = ["taskset", "-c", str(args.cpu)]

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

    pinned = f", each on core {args.cpu}" if args.cpu is not None else ""
    print(f"{os.cpu_count()} cores; inputs of {args.mb} MB; {args.runs} runs each, in turn{pinned}, medians")

    print(f"\nparrestore, margin {MARGIN}, on {args.mb} MB of wrapped text")
    out = os.path.join(work, "restored.txt")
    subprocess.run([parrestore, text, out, str(MARGIN)], cwd=work, stdout=subprocess.DEVNULL, check=True)
    out_size = os.path.getsize(out)
    same_work = build_floor(build, "same_work_restore")
    same_work_out = os.path.join(work, "same_work.txt")
    subprocess.run([same_work, text, same_work_out, str(MARGIN)], cwd=work, check=True)
    same_output = filecmp.cmp(out, same_work_out, shallow=False)
    # The C program writes the file that parrestore writes, which it has just emptied:
    # where a file's blocks lie on the disk, and what is left of its last contents to be
    # written back, moves the time by as much as 2 %. Its second command, the same one
    # again, shows how far two runs of one program differ.
    restore_commands = [
        Command("parrestore", [parrestore, text, out, str(MARGIN)], work),
        Command("dd", ["dd", f"if={same_work_out}", f"of={work}/dd.txt", "bs=128"], work),
        Command("same work", [same_work, text, out, str(MARGIN)], work),
        Command("same work again", [same_work, text, out, str(MARGIN)], work),
        Command("awk", ["awk", f"{{print; if (length($0) <= {MARGIN + 1}) print \"\"}}", text], work,
                stdout=os.path.join(work, "awk.txt")),
        Command("cat", ["cat", text], work, stdout=os.path.join(work, "cat.txt")),
    ]
    pr, dd, sw, _, aw, ct = measure(args.runs, restore_commands)
    row("parrestore", *pr, floor_wall=dd[0])
    row(f"dd bs=128 (a copy of the output's {out_size} bytes)", *dd, floor_wall=dd[0])
    row("C program of the same calls and the rule's work", *sw, floor_wall=dd[0])
    if not same_output:
        print("  (the C program's output differs from parrestore's: its figure does not count)")
    print(f"  parrestore against the C program, the median of the rounds' ratios:"
          f" {ratio_of_rounds(restore_commands[0], restore_commands[2])}"
          f" (the C program against itself: {ratio_of_rounds(restore_commands[3], restore_commands[2])})")
    row("awk, the same rule", *aw, floor_wall=dd[0])
    row("cat", *ct, floor_wall=dd[0])
    own = own_work(build, text)
    if own is not None:
        print(f"  parrestore's own work, timed over the same bytes in memory: {own:.3f} s,"
              f" {percent(own, pr[0]).strip()} of its run")
    print("  (the user time that the system counts holds the cost of entering and leaving it for"
          " each call: dd, with no work of its own, is counted"
          f" {percent(dd[1], dd[0]).strip()})")

    print(f"\nparrestore on {args.mb} MB without a line end")
    (nl,) = measure(args.runs, [Command("parrestore", [parrestore, one_line, os.path.join(work, "one_out.txt"),
                                                     str(MARGIN)], work)])
    row("parrestore", *nl)

    print(f"\nparsplit on {args.paragraphs} paragraphs")
    split_dir = os.path.join(work, "split")
    def fresh():
        shutil.rmtree(split_dir, ignore_errors=True)
        os.makedirs(split_dir)
    fresh()
    subprocess.run([parsplit, paragraphs], cwd=split_dir, stdout=subprocess.DEVNULL, check=True)
    file_sizes = [os.path.getsize(os.path.join(split_dir, f)) for f in os.listdir(split_dir)]
    same_calls = build_floor(build, "same_calls_split")
    split_commands = [
        Command("parsplit", [parsplit, paragraphs], split_dir, prepare=fresh),
        Command("same calls", [same_calls, paragraphs], split_dir, prepare=fresh),
        Command("same calls again", [same_calls, paragraphs], split_dir, prepare=fresh),
        Command("parsplit, console to a file", [parsplit, paragraphs], split_dir, prepare=fresh,
                stdout=os.path.join(work, "console.txt")),
        Command("awk", ["awk", 'BEGIN { RS = "\\r\\n\\r\\n"; ORS = "\\r\\n\\r\\n" } '
                        '{ n++; f = sprintf("%08d.txt", n); print > f; close(f) }', paragraphs],
                split_dir, prepare=fresh),
        Command("csplit", ["csplit", "-s", "-z", "-n", "8", "-f", "", "-b", "%08d.txt", paragraphs,
                           "/^\r$/+1", "{*}"], split_dir, prepare=fresh),
    ]
    ps, sc, _, ps_file, aw, cs = measure(args.runs, split_commands)
    row("parsplit, console to /dev/null (a device)", *ps, floor_wall=sc[0])
    row("C program of the same calls and nothing else", *sc, floor_wall=sc[0])
    row("parsplit, console to a file", *ps_file, floor_wall=sc[0])
    row("awk, a file per paragraph", *aw, floor_wall=sc[0])
    row("csplit at empty lines", *cs, floor_wall=sc[0])
    print(f"  parsplit against the C program, the median of the rounds' ratios:"
          f" {ratio_of_rounds(split_commands[0], split_commands[1])}"
          f" (the C program against itself: {ratio_of_rounds(split_commands[2], split_commands[1])})")

    restore_count = instructions([parrestore, text, out, str(MARGIN)], work)
    if restore_count is not None:
        print("\ninstructions (callgrind), against the C program of each")
        floor = instructions([same_work, text, same_work_out, str(MARGIN)], work)
        instruction_row("parrestore", restore_count, floor)
        instruction_row("C program of the same calls and the rule's work", floor, floor)
        fresh()
        split_floor = instructions([same_calls, paragraphs], split_dir)
        fresh()
        instruction_row("parsplit", instructions([parsplit, paragraphs], split_dir), split_floor)
        instruction_row("C program of the same calls and nothing else", split_floor, split_floor)

    print("\nsystem calls against the least that the rules allow")
    counts = syscalls([parrestore, text, out, str(MARGIN)], work)
    reads = counts.get(("read", 3), 0)
    writes = counts.get(("output writes", None), 0)
    least_reads = math.ceil(os.path.getsize(text) / 128) + 1
    least_writes = out_size // 128 + 1
    print(f"  parrestore reads  {reads:9d}  least {least_reads:9d}  (one per 128 bytes, and the look at"
          " the end of the data that finds none)")
    print(f"  parrestore writes {writes:9d}  least {least_writes:9d}  (one per 128 bytes and the rest at close)")
    print(f"  parrestore: {counts.get(('empty writes', None), 0)} writes of no bytes,"
          f" {counts.get(('created queries', None), 0)} queries of the file that it made")
    fresh()
    counts = syscalls([parsplit, paragraphs], split_dir)
    in_size = os.path.getsize(paragraphs)
    reads = counts.get(("read", 3), 0)
    writes = counts.get(("output writes", None), 0)
    creates = counts.get(("openat", None), 0) - 1
    least_writes = sum(s // 128 + 1 for s in file_sizes)
    print(f"  parsplit reads    {reads:9d}  least {math.ceil(in_size / 128) + 1:9d}")
    print(f"  parsplit writes   {writes:9d}  least {least_writes:9d}  (to the {len(file_sizes)} files)")
    print(f"  parsplit creates  {creates:9d}  least {len(file_sizes):9d}")
    print(f"  parsplit: {counts.get(('empty writes', None), 0)} writes of no bytes,"
          f" {counts.get(('created queries', None), 0)} queries of the files that it made")

    print("\npeak memory")
    (small_run,) = measure(1, [Command("parrestore", [parrestore, small, os.path.join(work, "small_out.txt"),
                                                     str(MARGIN)], work)])
    print(f"  parrestore: {small_run[2]} KiB at 1 MB, {pr[2]} KiB at {args.mb} MB")

    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
