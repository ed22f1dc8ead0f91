"""The DOS cases that run the programs under HARNESS.COM: a keyboard interrupt (int 23h)
and a critical error (int 24h) at each call of DOS in turn, a block of memory of a chosen
size, missing standard handles and an old DOS version. tests/dos/compare.py runs them in two
stages:

1. Each scenario runs once under the harness in trace mode, with its console on a file
   and on a device; the run must be that of the Linux build, and its log lists every call
   (AX, BX, CX).
2. From the logs: for every call N, a run interrupted at N, and one interrupted at N and
   again at the next call, which is the first call of the stop sequence that the first
   interrupt began (its write-out of the console, where there is one). From the log it is
   known what each run must leave: an interrupt that comes while the program's catch is
   in force ends the run with status 255, the console holding exactly what the program
   had written to it by then (the block whose write was cut short included, nothing
   twice), and each output file the bytes of the writes made before it; one that comes
   before or after ends nothing (the harness's own handling ignores it). A critical error
   at each call that reaches a disk must leave what the Linux build leaves when the same
   service fails there with an I/O error, the code being 150 + the device error number.
"""

import os
import re
import shutil
import subprocess
import tempfile

from cases import Case, Group, as_bytes

CONSOLES = ("file", "device")

SPLIT_TEXT = ("first\r\nparagraph\r\n\r\n" +
              ("a line of the second paragraph, long enough to fill blocks " * 2 + "\r\n") * 3 +
              "\r\n\r\nlast\r\n")
RESTORE_TEXT = "".join("%s\r\n" % ("w" * n) for n in (3, 30, 12, 0, 45, 20, 21, 70, 5, 100))

# Each scenario runs with its console on a file and on a device.
SCENARIOS = [
    ("parsplit", "parsplit", ["in.txt"], {"in.txt": SPLIT_TEXT}),
    ("parsplit, missing input", "parsplit", ["missing.txt"], {}),
    ("parrestore", "parrestore", ["in.txt", "out.txt", "20"], {"in.txt": RESTORE_TEXT}),
    ("parrestore, missing input", "parrestore", ["missing.txt", "out.txt", "20"], {}),
]

# Device error numbers for the critical errors, taken in turn: the common ones, and some
# whose bits above the low five must not count.
DEVICE_ERRORS = [0x02, 0x00, 0x0C, 0x0F, 0x1F, 0x25, 0x4C, 0xFF, 0x08, 0x0A]

SERVICES = {0x3D: "open", 0x3C: "create", 0x3F: "read", 0x40: "write", 0x3E: "close",
            0x44: "query"}
STATUS_INTERRUPTED = 255
STATUS_ABORTED = 0  # the harness ends an aborted program as DOS does, with status 0
STATUS_NO_MEMORY = 8
NO_MEMORY = b"not enough memory\r\n"
STATUS_OLD_DOS = 1  # DOS's number for a function that it lacks
OLD_DOS = b"incorrect DOS version\r\n"
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n$")

# The trace cases of stage 1, by scenario and console.
traced = []


class Call:
    def __init__(self, line):
        ax, bx, cx = (int(word, 16) for word in line.split())
        self.function, self.al, self.bx, self.cx = ax >> 8, ax & 0xFF, bx, cx

    def is_console_write(self):
        return self.function == 0x40 and self.bx == 1

    def sets_interrupt_vector(self):
        return self.function == 0x25 and self.al == 0x23


def calls_of(log):
    return [Call(line) for line in log.decode("ascii").splitlines() if line.strip()]


class Trace:
    """What the log of a run without faults says about a run cut at call n (from 1)."""

    def __init__(self, calls, full, initial_files):
        self.calls = calls
        self.full = full
        self.initial = initial_files
        sets = [n for n, call in enumerate(calls, 1) if call.sets_interrupt_vector()]
        # The program's catch is in force from the call after the one that installs it up
        # to the call that puts the previous handling back: an interrupt is noticed before
        # the service runs.
        self.caught_from = sets[0] + 1
        self.caught_to = sets[1] if len(sets) > 1 else len(calls)
        self.outputs = self._outputs()

    def caught(self, n):
        return self.caught_from <= n <= self.caught_to

    def console_written(self, n, including_n):
        """The console bytes that the writes before call n (and n itself) took."""
        last = n if including_n else n - 1
        return sum(call.cx for call in self.calls[:last] if call.is_console_write())

    def non_console_position(self, n):
        """Which call that is not a console write call n is, counted from 1."""
        return sum(1 for call in self.calls[:n] if not call.is_console_write())

    def nth_non_console_call(self, m):
        seen = 0
        for n, call in enumerate(self.calls, 1):
            if not call.is_console_write():
                seen += 1
                if seen == m:
                    return n
        return len(self.calls) + 1

    def _outputs(self):
        """(name, first call, handle) of each file that the run creates, in turn: its
        handle is the one that the device query right after the create asks about."""
        names = sorted(set(self.full.files) - set(self.initial))
        outputs = []
        for n, call in enumerate(self.calls, 1):
            if call.function == 0x3C and n < len(self.calls):
                outputs.append((names[len(outputs)], n, self.calls[n].bx))
        return outputs

    def files_before(self, n):
        """The files as they stand when call n is about to run: the ones created by then,
        each with the bytes that the writes to it before call n took."""
        files = dict(self.initial)
        for name, created, handle in self.outputs:
            if created >= n:
                continue
            taken = 0
            for call in self.calls[created:n - 1]:
                if call.function == 0x3E and call.bx == handle:
                    break
                if call.function == 0x40 and call.bx == handle:
                    taken += call.cx
            files[name] = self.full.files[name][:taken]
        return files


def console_before(trace, device_trace, n):
    """What the console holds when a run stops at call n and writes out what it had handed
    to the console by then: on a device each statement is written at once, so the device
    run's log tells, for the same call that is no console write, how much that was."""
    if n > len(trace.calls):
        return trace.full.console
    if trace.calls[n - 1].is_console_write():
        return trace.full.console[:trace.console_written(n, including_n=True)]
    position = device_trace.nth_non_console_call(trace.non_console_position(n))
    return trace.full.console[:device_trace.console_written(position, including_n=False)]


def problems_against(run, status, console, files):
    problems = []
    if run.status != status:
        problems.append("exit status: expected %d, DOS %d" % (status, run.status))
    if run.console != console:
        problems.append("console:\n    expected %r\n    DOS      %r" % (console, run.console))
    for name in sorted(set(files) | set(run.files)):
        if files.get(name) != run.files.get(name):
            problems.append("file %s:\n    expected %r\n    DOS      %r"
                            % (name, files.get(name), run.files.get(name)))
    return problems


def interrupt_check(trace, device_trace, first, second):
    """The check of a run interrupted at call first, and again at call second (0: not)."""
    def check(run):
        n = first
        if not trace.caught(first) and second:
            n = second  # the first interrupt was ignored and the call ran anew
        elif not trace.caught(first):
            n = len(trace.calls) + 1
        if n > len(trace.calls) or not trace.caught(n):
            return problems_against(run, trace.full.status, trace.full.console, trace.full.files)
        return problems_against(run, STATUS_INTERRUPTED, console_before(trace, device_trace, n),
                                trace.files_before(n))
    return check


def reaches_a_disk(calls, n):
    """Whether DOS could raise a critical error in call n: a service that reads or writes
    a disk or a device (an attribute query only on its way to an open or a create)."""
    call = calls[n - 1]
    if call.function == 0x43:
        return n < len(calls) and calls[n].function in (0x3C, 0x3D)
    return call.function in (0x3C, 0x3D, 0x3E, 0x3F, 0x40)


def layer_calls_from(calls):
    """Where the layer's own calls begin (from 1): at the first vector read (35h), after
    the start-up's version query and the device queries that look for missing standard
    handles, which the Linux build makes past its fault seam."""
    return next((k for k, call in enumerate(calls, 1) if call.function == 0x35), 1)


def part_of_open(calls, k):
    """Whether call k (from 1) is the device query that an open or a create makes of the
    handle that it gave, which the fault seam of the Linux build counts with it."""
    return calls[k - 1].function == 0x44 and k > 1 and calls[k - 2].function in (0x3C, 0x3D)


def layer_service(calls, n):
    """The layer's service that call n belongs to, and which call of that service it is
    (from 1), as the fault seam of the Linux build counts them."""
    count = {}
    first = layer_calls_from(calls)
    for k, call in enumerate(calls[:n], 1):
        if k < first:
            continue
        function = call.function
        if function == 0x43 and k < len(calls) and calls[k].function in (0x3C, 0x3D):
            function = calls[k].function
            if k < n:
                continue  # counted with the open or create that follows
        if part_of_open(calls, k):
            continue
        if function in SERVICES:
            count[SERVICES[function]] = count.get(SERVICES[function], 0) + 1
            last = SERVICES[function]
    return last, count[last]


def linux_services(program, words, files, root):
    """The services that the Linux build's run calls, in turn, through its fault seam."""
    os.makedirs(root)
    for name, content in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(content)
    trace = os.path.join(root, "trace.txt")
    with open(os.devnull, "rb") as nothing, open(os.path.join(root, "console"), "wb") as out:
        subprocess.run([program] + words, cwd=root, stdin=nothing, stdout=out, timeout=60,
                       env=dict(os.environ, TEXTIO_TRACE=trace))
    return [line.split()[1] for line in open(trace).read().splitlines()]


def dos_services(calls):
    services = []
    first = layer_calls_from(calls)
    for k, call in enumerate(calls, 1):
        if k < first:
            continue
        if call.function == 0x43 and k < len(calls) and calls[k].function in (0x3C, 0x3D):
            continue
        if part_of_open(calls, k):
            continue
        if call.function in SERVICES:
            services.append(SERVICES[call.function])
    return services


def abort_check(trace, n):
    """An abort ends the program at once, without its stop sequence: the console holds
    the writes made before, and so does each file."""
    def check(run):
        return problems_against(run, STATUS_ABORTED,
                                trace.full.console[:trace.console_written(n, including_n=False)],
                                trace.files_before(n))
    return check


def device_failure_check(trace, n, code):
    """A console write that fails on a device: the statement is lost, and the program
    stops with the report of the device failure or, where it stops anyway, as it would."""
    before = trace.full.console[:trace.console_written(n, including_n=False)]

    def check(run):
        report = REPORT.search(run.console)
        if report and run.status == code and run.console[:report.start()] == before:
            problems = []
            if int(report.group(1)) != code:
                problems.append("the report names %s, not %03d" % (report.group(1), code))
            if report.group(2) != b"0000":
                problems.append("the report names segment %s" % report.group(2).decode())
            return problems
        return problems_against(run, trace.full.status, before, trace.full.files)
    return check


def memory_check(files):
    def check(run):
        return problems_against(run, STATUS_NO_MEMORY, NO_MEMORY, files)
    return check


def refusal_check(files):
    def check(run):
        return problems_against(run, STATUS_OLD_DOS, OLD_DOS, files)
    return check


def start_cases(traces):
    """Runs started without standard handles, whose console goes to the null device and
    whose files are those of a whole run; and runs on a DOS that says it is older than
    3.0, which refuse to run and touch nothing, or that says 3.0, which run as on DOS 5."""
    cases = []
    for name, program, words, files in SCENARIOS:
        if (name, "file") not in traces:
            continue
        full = traces[(name, "file")][1].full
        for handles, which in ((3, "0 and 1"), (2, "1"), (31, "0 to 4")):
            cases.append(Case("%s, started without handles %s" % (name, which), program, words,
                              files, harness=["C", str(handles)],
                              check=lambda run, f=full: problems_against(run, f.status, b"",
                                                                         f.files)))
        unchanged = {k.upper(): as_bytes(v) for k, v in files.items()}
        for major in (1, 2):
            cases.append(Case("%s on DOS %d" % (name, major), program, words, files,
                              harness=["V", str(major)], check=refusal_check(unchanged)))
        cases.append(Case("%s on DOS 3" % name, program, words, files, harness=["V", "3"],
                          check=lambda run, f=full: problems_against(run, f.status, f.console,
                                                                     f.files)))
    return cases


def paragraphs_needed(dos_build, program):
    """The paragraphs from the program segment prefix up to the end of the program's
    uninitialised data and its least stack."""
    symbols = {}
    out = subprocess.run(["nm", os.path.join(dos_build, program + ".ELF")],
                         capture_output=True, check=True).stdout.decode()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    return (symbols["dos_bss_end"] + symbols["dos_stack_reserve"] + 15) // 16


def vectors_around(cases):
    """The interrupt vectors before and after the cases: DOS puts back 23h and 24h when a
    program ends, but not 00h. The harness itself checks all three as each run ends."""
    before = Case("vectors before", "vectors", [], {})
    after = Case("vectors after", "vectors", [], {}, same_console_as=before)
    return [before] + cases + [after]


def first_groups(dos_build):
    """Stage 1: the traces, and the memory cases."""
    traced.clear()
    cases = []
    for name, program, words, files in SCENARIOS:
        for console in CONSOLES:
            mode = "T" if console == "file" else "TD"
            case = Case("%s, console on a %s, traced" % (name, console), program, words, files,
                        harness=[mode, "{log}"])
            traced.append((name, console, case))
            cases.append(case)
    memory = []
    for program, dos_name in (("parsplit", "PARSPLIT"), ("parrestore", "PARRESTO")):
        words, files = {"parsplit": (["in.txt"], {"in.txt": SPLIT_TEXT}),
                        "parrestore": (["in.txt", "out.txt", "20"],
                                       {"in.txt": RESTORE_TEXT})}[program]
        need = paragraphs_needed(dos_build, dos_name)
        unchanged = {k.upper(): as_bytes(v) for k, v in files.items()}
        # 700 paragraphs hold the image, but not its uninitialised data.
        for size in (700, need - 1):
            memory.append(Case("%s in %d paragraphs, too few" % (program, size), program,
                               words, files, harness=["M", str(size)],
                               check=memory_check(unchanged)))
        for size in (need, 0x1000):
            memory.append(Case("%s in %d paragraphs" % (program, size), program, words, files,
                               harness=["M", str(size)]))
    return [Group("harness-trace", cases), Group("harness-memory", vectors_around(memory))]


def later_groups(dos_runs, programs):
    """Stage 2: from the traces, the runs interrupted at every call, and those with a
    critical error there."""
    traces = {}
    for name, console, case in traced:
        run = dos_runs.get(case.id)
        if run is None or run.log is None:
            continue
        initial = {k.upper(): v for k, v in case.files.items()}
        traces[(name, console)] = (case, Trace(calls_of(run.log), run, initial))
    interrupted, critical, aborted = [], [], []
    for name, program, words, files in SCENARIOS:
        if (name, "file") not in traces or (name, "device") not in traces:
            continue
        device_trace = traces[(name, "device")][1]
        for console in CONSOLES:
            case, trace = traces[(name, console)]
            flag = "" if console == "file" else "D"
            # Every call, and once more past the last, where the program is ending.
            for n in range(1, len(trace.calls) + 2):
                for second in (0, n + 1):
                    what = "at call %d" % n + (" and %d" % second if second else "")
                    interrupted.append(Case(
                        "%s, console on a %s, interrupted %s" % (name, console, what), program,
                        words, files, harness=["I" + flag, str(n), str(second)],
                        check=interrupt_check(trace, device_trace, n, second)))
        critical += critical_cases(name, program, words, files, traces, programs)
        aborted += abort_cases(name, program, words, files, traces)
    return [Group("harness-interrupt", vectors_around(interrupted)),
            Group("harness-critical-error", vectors_around(critical + aborted)),
            Group("harness-start", vectors_around(start_cases(traces)))]


def critical_cases(name, program, words, files, traces, programs):
    """A critical error at every call that reaches a disk, console on a file, compared with
    the Linux build failing there; on a device console, at each console write."""
    cases = []
    _, trace = traces[(name, "file")]
    scratch = tempfile.mkdtemp(prefix="dos-services-")
    try:
        linux = linux_services(programs[program + "_faulty"], [as_bytes(w) for w in words],
                               {k: as_bytes(v) for k, v in files.items()},
                               os.path.join(scratch, "run"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    dos = dos_services(trace.calls)
    if linux != dos:
        cases.append(Case("%s: the same services as on Linux" % name, program, words, files,
                          harness=["T", "{log}"],
                          check=lambda run, l=linux, d=dos: ["services: Linux %s, DOS %s"
                                                             % (l, d)]))
        return cases
    device_errors = iter(DEVICE_ERRORS * 100)
    for n in range(1, len(trace.calls) + 1):
        if not reaches_a_disk(trace.calls, n):
            continue
        device = next(device_errors)
        code = 150 + (device & 0x1F)
        service, k = layer_service(trace.calls, n)
        cases.append(Case("%s, critical error %02Xh at call %d (%s %d)"
                          % (name, device, n, service, k), program, words, files,
                          harness=["E", str(n), str(device)],
                          linux_fault="%s:%d:%d" % (service, k, code)))
    _, device_trace = traces[(name, "device")]
    for n, call in enumerate(device_trace.calls, 1):
        if call.is_console_write():
            device = next(device_errors)
            code = 150 + (device & 0x1F)
            cases.append(Case("%s, console on a device, critical error %02Xh at call %d"
                              % (name, device, n), program, words, files,
                              harness=["ED", str(n), str(device)],
                              check=device_failure_check(device_trace, n, code)))
    return cases


def abort_cases(name, program, words, files, traces):
    """A critical error where DOS allows no "fail": the handler's answer aborts the
    program. At the first call that reaches a disk after the catches are in force, at the
    first write of a file, and at the last console write."""
    _, trace = traces[(name, "file")]
    chosen = []
    for n in range(trace.caught_from, len(trace.calls) + 1):
        if reaches_a_disk(trace.calls, n):
            chosen.append(n)
            break
    writes = [n for n, call in enumerate(trace.calls, 1)
              if call.function == 0x40 and call.bx > 4]
    consoles = [n for n, call in enumerate(trace.calls, 1) if call.is_console_write()]
    chosen += writes[:1] + consoles[-1:]
    return [Case("%s, critical error without fail at call %d" % (name, n), program, words,
                 files, harness=["A", str(n), "2"], check=abort_check(trace, n))
            for n in sorted(set(chosen))]
