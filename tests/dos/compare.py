#!/usr/bin/env python3
"""Runs every case of tests/dos/cases.py twice, on the Linux build and on the DOS build under
DOSBox, each time in a fresh folder that holds the case's files, and compares the console
bytes, the exit status and every file left in the folder. DOSBox is started once per group
of cases: a batch file runs them one after another, each with its console redirected to a
file, and records each exit status through IF ERRORLEVEL.

A run-time error report names a place in the program, which differs between the two
builds; the report's code must agree, the DOS place must lie in segment 0000, and both
places must name the same source line (through addr2line on the Linux program and on the
DOS program's ELF file).

The cases of tests/dos/harness_cases.py run the programs under HARNESS.COM, in two stages: first
the traces of their calls, then, made from those, the runs with a keyboard interrupt or a
critical error at each call, judged against what the trace says or, for a critical error,
against the Linux build whose fault seam fails the same call. Those of tests/dos/seam_cases.py
run the DOS build with the fault seam against the Linux one, each call failing in turn.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as case_tables  # noqa: E402
import harness_cases  # noqa: E402
import seam_cases  # noqa: E402

DOS_PROGRAMS = {"parsplit": "PARSPLIT", "parrestore": "PARRESTO", "lprobe": "LPROBE",
                "vectors": "VECTORS", "harness": "HARNESS", "parsplit_faulty": "PARSPLTF",
                "parrestore_faulty": "PARRESTF"}
VECTORS = re.compile(rb"00 [0-9A-F]{4}:[0-9A-F]{4}\r\n23 [0-9A-F]{4}:[0-9A-F]{4}\r\n"
                     rb"24 [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n$")
DOS_COMMAND_SPECIALS = b"<>|%\r\n\x1a\x00"
DOSBOX_TIMEOUT = 240

DOSBOX_CONFIG = """\
[sdl]
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[dos]
xms=false
ems=false
umb=false
keyboardlayout=none
[autoexec]
"""


def shown(data):
    """Bytes as a Python literal, so that CR, LF, Ctrl-Z and the like can be read."""
    if data is None:
        return "(none)"
    text = repr(bytes(data))
    return text if len(text) <= 400 else text[:400] + "... (%d bytes)" % len(data)


def status_batch():
    """STATUS.BAT NAME: appends NAME and the exit status of the program just run, as three
    digits, to C:\\OUT\\STATUS.TXT. DOSBox compares the ERRORLEVEL with the low 8 bits of
    the number written, so no test may name a number above 255."""
    lines = ["SET H=0", "IF ERRORLEVEL 100 SET H=1", "IF ERRORLEVEL 200 SET H=2", "SET T=0"]
    for value in range(10, 256, 10):
        lines.append("IF ERRORLEVEL %d SET T=%d" % (value, value // 10 % 10))
    lines.append("SET U=0")
    # The tens give the number; only 256 to 259 would be read wrongly, as 0 to 3.
    for unit in range(1, 10):
        lines.append("IF ERRORLEVEL %%H%%%%T%%%d SET U=%d" % (unit, unit))
    for value in range(250, 256):
        lines.append("IF ERRORLEVEL %d SET U=%d" % (value, value % 10))
    lines.append("ECHO %1 %H%%T%%U% >> C:\\OUT\\STATUS.TXT")
    return ("\r\n".join(lines) + "\r\n").encode()


def write_files(folder, case, upper=False):
    os.makedirs(folder, exist_ok=True)
    for name, content in case.files.items():
        path = os.path.join(folder, name.upper() if upper else name)
        if content is case_tables.FOLDER:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
    for name in case.read_only:
        os.chmod(os.path.join(folder, name.upper() if upper else name), 0o444)


def entries(folder):
    """Every file and folder below folder: name (upper case, as DOS sees names) to bytes,
    or to FOLDER."""
    found = {}
    for root, dirs, files in os.walk(folder):
        relative = os.path.relpath(root, folder)
        prefix = "" if relative == "." else relative.upper() + "/"
        for d in dirs:
            found[prefix + d.upper()] = case_tables.FOLDER
        for f in files:
            with open(os.path.join(root, f), "rb") as handle:
                found[prefix + f.upper()] = handle.read()
    return found


def source_line(program, address):
    """file:line of an address of the program, as addr2line names it."""
    out = subprocess.run(["addr2line", "-e", program, "0x%x" % address],
                         capture_output=True, check=True).stdout.decode().strip()
    out = out.split(" (discriminator")[0]
    file, _, line = out.rpartition(":")
    return "%s:%s" % (os.path.basename(file), line)


def report_of(console):
    """(console without the report's place, code, segment, offset) or None."""
    match = REPORT.search(console)
    if not match:
        return None
    code, segment, offset = match.group(1), int(match.group(2), 16), int(match.group(3), 16)
    normal = console[:match.start(2)] + b"SSSS:OOOO.\r\n"
    return normal, int(code), segment, offset


def place_address(code, place):
    """The address that a report's place points into: a check's place is the point right
    after the call, a division fault's the faulting instruction."""
    return place if code == 200 else place - 1


class Run:
    def __init__(self, console, status, files):
        self.console = console
        self.status = status
        self.files = files
        self.log = None  # the harness's log of the calls, where the case asked for one


def source_path_linux(case, root):
    return os.path.join(root, case.id + ".src")


def linux_program(case, programs):
    """The Linux program for the case: the build with the fault seam for a planned fault."""
    return programs[case.program + ("_faulty" if case.linux_fault else "")]


def run_linux(case, root, programs, free_bytes=None):
    """The Linux run, or None where its folder cannot be made a disk of that free space. A
    planned fault fails its call with the code of the DOS device failure."""
    folder = os.path.join(root, case.id)
    os.makedirs(folder)
    mounted = False
    if free_bytes is not None:
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % free_bytes, "tmpfs",
                                folder], capture_output=True)
        if mount.returncode != 0:
            return None
        mounted = True
    try:
        write_files(folder, case)
        if case.source is not None:
            with open(source_path_linux(case, root), "wb") as f:
                f.write(case.source)
        console_path = os.path.join(root, case.id + ".console")
        source = os.fsencode(source_path_linux(case, root))
        words = [w.replace(b"{dir}", os.fsencode(folder)).replace(b"{src}", source)
                 for w in case.words]
        environment = dict(os.environ)
        if case.linux_fault:
            environment["TEXTIO_FAULT"] = case.linux_fault
        with open(console_path, "wb") as console, open(os.devnull, "rb") as nothing:
            status = subprocess.run([linux_program(case, programs)] + words, cwd=folder,
                                    stdin=nothing, stdout=console, env=environment,
                                    timeout=60).returncode
        if status < 0:
            status = 1000 - status
        with open(console_path, "rb") as f:
            output = f.read().replace(os.fsencode(folder), case_tables.dos_folder(case))
        return Run(output, status, entries(folder))
    finally:
        if mounted:
            subprocess.run(["umount", folder], check=True)


def source_path_dos(case):
    return b"C:\\SRC\\" + case.id.encode() + b".TXT"


def dos_program(case):
    """The DOS program for the case: the build with the fault seam for a planned fault."""
    return DOS_PROGRAMS[case.program + ("_faulty" if case.dos_fault else "")]


def dos_command_line(case):
    folder, source = case_tables.dos_folder(case), source_path_dos(case)
    words = [w.replace(b"{dir}", folder).replace(b"{src}", source) for w in case.words]
    tail = b" ".join(words)
    if any(byte in DOS_COMMAND_SPECIALS for byte in tail) or len(tail) > 125:
        raise ValueError("case %s: its words cannot be typed in a batch file" % case.name)
    program = b"C:\\BIN\\" + dos_program(case).encode() + b".COM"
    if case.harness:
        words = [w.replace(b"{log}", log_path_dos(case)) for w in case.harness]
        program = b" ".join([b"C:\\BIN\\HARNESS.COM"] + words + [program])
    if len(program) + len(tail) > 125:
        raise ValueError("case %s: its command line is too long for DOS" % case.name)
    return program + (b" " + tail if tail else b"") + b" > C:\\OUT\\" + case.id.encode() + b".TXT"


def log_path_dos(case):
    return b"C:\\OUT\\" + case.id.encode() + b".LOG"


def mtools(*arguments):
    subprocess.run(list(arguments), check=True, capture_output=True,
                   env=dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1"))


def make_floppy(image, group, staging):
    """A 1.44 MB floppy image whose root holds each case's folder, names in upper case;
    read-only files get the read-only attribute."""
    mtools("mformat", "-C", "-f", "1440", "-v", "PARTEST", "-i", image, "::")
    for case in group.cases:
        folder = os.path.join(staging, case.id)
        write_files(folder, case, upper=True)
        mtools("mcopy", "-s", "-i", image, folder, "::/")
        for name in case.read_only:
            mtools("mattrib", "-i", image, "+r", "::/%s/%s" % (case.id, name.upper()))
    if group.free_bytes is not None:
        # A file in the root takes all the space but what the group asks for.
        listing = subprocess.run(["mdir", "-i", image, "::/"], capture_output=True, check=True,
                                 env=dict(os.environ, MTOOLS_NO_VFAT="1")).stdout.decode()
        free = int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))
        filler = os.path.join(staging, "FILLER.BIN")
        with open(filler, "wb") as f:
            f.write(b"\0" * (free - group.free_bytes))
        mtools("mcopy", "-i", image, filler, "::/FILLER.BIN")


def run_dos_group(group, root, dos_build):
    """Runs the cases in one DOSBox; gives each case's Run, or None if it gave no status."""
    drive = os.path.join(root, "C")
    for folder in ("BIN", "OUT", "SRC"):
        os.makedirs(os.path.join(drive, folder))
    for program in DOS_PROGRAMS.values():
        shutil.copy(os.path.join(dos_build, program + ".COM"), os.path.join(drive, "BIN"))
    commands = ["mount c " + drive]
    batch = [b"@ECHO OFF"]
    image = os.path.join(root, "floppy.img")
    if group.floppy:
        make_floppy(image, group, os.path.join(root, "staging"))
        commands.append("imgmount d %s -t floppy" % image)
        batch.append(b"D:")
    for case in group.cases:
        if case.source is not None:
            with open(os.path.join(drive, "SRC", case.id + ".TXT"), "wb") as f:
                f.write(case.source)
        if not group.floppy:
            if case.read_only:
                raise ValueError("case %s: a host folder keeps no read-only file" % case.name)
            write_files(os.path.join(drive, case.id), case)
        plan = [b"SET TEXTIO_FAULT=" + case.dos_fault.encode()] if case.dos_fault else []
        batch += [b"CD \\" + case.id.encode()] + plan + [
            dos_command_line(case), b"CALL C:\\STATUS.BAT " + case.id.encode()]
        if case.dos_fault:
            batch.append(b"SET TEXTIO_FAULT=")
    batch += [b"CD \\", b"EXIT"]
    with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
        f.write(b"\r\n".join(batch) + b"\r\n")
    with open(os.path.join(drive, "STATUS.BAT"), "wb") as f:
        f.write(status_batch())
    config = os.path.join(root, "dosbox.conf")
    with open(config, "w") as f:
        f.write(DOSBOX_CONFIG)

    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=root)
    arguments = ["dosbox", "-conf", config]
    for command in commands + ["c:", "RUN.BAT"]:
        arguments += ["-c", command]
    with open(os.path.join(root, "dosbox.log"), "wb") as log:
        try:
            subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=subprocess.STDOUT, timeout=DOSBOX_TIMEOUT)
        except subprocess.TimeoutExpired:
            print("DOSBox did not finish within %d s" % DOSBOX_TIMEOUT)
    if group.floppy:
        for case in group.cases:
            mtools("mcopy", "-s", "-n", "-i", image, "::/" + case.id, drive)

    statuses = {}
    status_path = os.path.join(drive, "OUT", "STATUS.TXT")
    if os.path.exists(status_path):
        for line in open(status_path, "rb").read().decode("ascii").splitlines():
            parts = line.split()
            if len(parts) == 2:
                statuses[parts[0]] = int(parts[1])
    runs = {}
    for case in group.cases:
        if case.id not in statuses:
            runs[case.id] = None
            continue
        console_path = os.path.join(drive, "OUT", case.id + ".TXT")
        console = open(console_path, "rb").read() if os.path.exists(console_path) else None
        runs[case.id] = Run(console, statuses[case.id], entries(os.path.join(drive, case.id)))
        log_path = os.path.join(drive, "OUT", case.id + ".LOG")
        runs[case.id].log = open(log_path, "rb").read() if os.path.exists(log_path) else None
    return runs


def dos_source_line(case, dos_build, code, offset):
    return source_line(os.path.join(dos_build, dos_program(case) + ".ELF"),
                       place_address(code, offset))


def compare(case, linux, dos, programs, dos_build):
    """The differences between the two runs, as lines of text; none when they agree."""
    problems = []
    left = "Linux" if case.program in programs else "expected"
    if dos is None:
        return ["the DOS run gave no exit status (did DOSBox stop early?)"]
    if dos.console is None:
        return ["the DOS run left no console file"]
    if case.check is not None:
        return case.check(dos)
    if linux.status != dos.status:
        problems.append("exit status: %s %d, DOS %d" % (left, linux.status, dos.status))

    linux_console, dos_console = linux.console, dos.console
    linux_report, dos_report = report_of(linux_console), report_of(dos_console)
    if dos_report and not case.exact_place and (linux_report or case.place_line):
        dos_console = dos_report[0]
        _, code, segment, offset = dos_report
        if segment != 0:
            problems.append("the DOS report names segment %04X, not 0000" % segment)
        dos_line = dos_source_line(case, dos_build, code, offset)
        if case.place_line is not None:
            linux_line = case.place_line
        else:
            linux_console = linux_report[0]
            _, lcode, lsegment, loffset = linux_report
            linux_line = source_line(linux_program(case, programs),
                                     place_address(lcode, lsegment << 16 | loffset))
        if dos_line != linux_line:
            problems.append("the reports name different places: %s %s, DOS %s"
                            % (left, linux_line, dos_line))
    if linux_console != dos_console:
        problems.append("console:\n    %-8s %s\n    DOS      %s" % (left, shown(linux_console),
                                                               shown(dos_console)))

    for name in sorted(set(linux.files) | set(dos.files)):
        a, b = linux.files.get(name), dos.files.get(name)
        if a is b or a == b:
            continue
        problems.append("file %s:\n    %-8s %s\n    DOS      %s" % (name, left, shown(a), shown(b)))
    return problems


def expected_run(case, root, dos_runs):
    """What a DOS-only case must give, in the form of a run."""
    folder = os.path.join(root, case.id)
    write_files(folder, case)
    console, status = case.expected_console, case.expected_status
    if case.program == "vectors":
        status = 0
        dos = dos_runs.get((case.same_console_as or case).id)
        console = dos.console if dos else None
        if case.same_console_as is None and (console is None or not VECTORS.match(console)):
            console = b"(three lines of vectors)"
    return Run(console, status, entries(folder))


def run_group(group, scratch, programs, dos_build, counts, verbose):
    """Runs one group on both builds, prints what differs; gives the DOS runs by case id."""
    group_name, group_cases = group.name, group.cases
    group_root = os.path.join(scratch, group_name)
    linux_root = os.path.join(group_root, "linux")
    os.makedirs(linux_root)
    linux_runs = {}
    for case in group_cases:
        if case.program in programs and case.check is None:
            linux_runs[case.id] = run_linux(case, linux_root, programs, group.free_bytes)
    if any(run is None for run in linux_runs.values()):
        print("SKIP %s: no tmpfs can be mounted here for the Linux run" % group_name)
        counts["skipped"] += len(group_cases)
        return {}
    dos_runs = run_dos_group(group, os.path.join(group_root, "dos"), dos_build)
    for case in group_cases:
        if case.program not in programs and case.check is None:
            linux_runs[case.id] = expected_run(case, linux_root, dos_runs)
    group_failed = 0
    for case in group_cases:
        problems = compare(case, linux_runs.get(case.id), dos_runs[case.id], programs,
                           dos_build)
        if problems:
            group_failed += 1
            print("FAIL %s/%s (%s)" % (group_name, case.name, case.id))
            for problem in problems:
                print("  " + problem)
        elif verbose:
            print("PASS %s/%s (%s)" % (group_name, case.name, case.id))
    print("%s: %d cases, %d failed" % (group_name, len(group_cases), group_failed))
    counts["passed"] += len(group_cases) - group_failed
    counts["failed"] += group_failed
    return dos_runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux-build", required=True, help="folder of parsplit, parrestore and case_dump")
    parser.add_argument("--dos-build", required=True, help="folder of the .COM and .ELF files")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--only", help="run only the groups whose name holds this text")
    parser.add_argument("--verbose", action="store_true", help="name every case that passed too")
    args = parser.parse_args()

    programs = {name: os.path.abspath(os.path.join(args.linux_build, name))
                for name in ("parsplit", "parrestore", "parsplit_faulty", "parrestore_faulty")}
    dos_build = os.path.abspath(args.dos_build)
    dump = os.path.abspath(os.path.join(args.linux_build, "case_dump"))

    started = time.monotonic()
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    scratch = tempfile.mkdtemp(prefix="dos-compare-")
    # The runs under the harness that trace the calls come first; the runs that interrupt
    # a program at each call are made from what they found.
    stages = [lambda runs: case_tables.groups(dump) + harness_cases.first_groups(dos_build),
              lambda runs: harness_cases.later_groups(runs, programs)
              + seam_cases.groups(programs)]
    dos_runs = {}
    number = 0
    try:
        for stage in stages:
            groups = stage(dos_runs)
            number = case_tables.number_cases(groups, number)
            if args.only:
                groups = [group for group in groups if args.only in group.name]
            for group in groups:
                dos_runs.update(run_group(group, scratch, programs, dos_build, counts,
                                          args.verbose))
    finally:
        if args.keep:
            print("scratch folders kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    passed, failed, skipped = counts["passed"], counts["failed"], counts["skipped"]
    print("not run under DOS:")
    for reason in case_tables.NOT_RUN:
        print("  " + reason)
    print("time: %.1f s" % (time.monotonic() - started))
    summary = "%d passed, %d failed" % (passed, failed)
    print(summary + (", %d skipped" % skipped if skipped else ""))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
