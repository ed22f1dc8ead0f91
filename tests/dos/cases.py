"""The cases that tests/dos/compare.py runs on both builds, in groups; each group runs in one
DOSBox. A case names the program, its command words (bytes; "{dir}" stands for the
case's own folder as a full path on either system, "{src}" for an input kept outside it)
and the files that its folder holds before the run. Every file left in the folder
afterwards is compared, names in upper case as DOS shows them.

The tables that the programs' own tests hold too come from tests/cases, and parrestore's
random rounds from its test's generator, both through the case dump of the Linux test
build, which reads them as the tests do; only what runs differently under DOS (its
folders, drives and devices) is written here.

The cases of the layer's probe and of the vectors run only under DOS, against the console
and status given here.
"""

import json
import os
import re
import subprocess

FOLDER = object()  # a folder rather than a file

# What DOS cannot set up as Linux does, or where the emulator cannot show it.
NOT_RUN = [
    "names longer than 8.3, such as 79-byte names used whole (names over 79 bytes do run: "
    "the layer refuses them before DOS sees them)",
    "symbolic and hard links to the input (DOS has none)",
    "/dev/full (DOS has no such device)",
    "a broken console pipe, a FIFO and the keyboard interrupt while waiting on it "
    "(DOS has no pipes of that kind)",
    "a critical error and the keyboard interrupt from DOSBox itself (it raises no "
    "interrupt 24h for its drives and takes no Ctrl-C headless): HARNESS.COM makes both",
    "control bytes other than tab on the command line, and an input named 'in.txt/' "
    "(a batch line cannot hold CR or LF; DOSBox opens in.txt for it)",
]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def as_bytes(text):
    """Text of the tables as the bytes it stands for (one byte per character)."""
    return text.encode("latin-1") if isinstance(text, str) else text


class Case:
    def __init__(self, name, program, words, files, expected_console=None,
                 expected_status=None, place_line=None, exact_place=False, read_only=(),
                 source=None, same_console_as=None, harness=None, check=None,
                 linux_fault=None, dos_fault=None):
        self.id = ""
        self.drive = b"C"
        self.name = name
        self.program = program
        self.words = [as_bytes(w) for w in words]
        self.files = {name: as_bytes(content) for name, content in files.items()}
        self.expected_console = expected_console
        self.expected_status = expected_status
        self.place_line = place_line
        self.exact_place = exact_place
        self.read_only = list(read_only)  # files that nobody may write
        # An input kept outside the folder, named by "{src}".
        self.source = as_bytes(source)
        # A DOS-only case whose console must be that of this earlier case's DOS run.
        self.same_console_as = same_console_as
        # Under DOS the program runs under HARNESS.COM with these words first ("{log}":
        # a log file of the case's own).
        self.harness = [as_bytes(w) for w in harness] if harness else None
        # Where the DOS run is judged by itself: a function of the run that gives the
        # problems found, instead of a comparison with Linux.
        self.check = check
        # For the Linux run: the fault plan (TEXTIO_FAULT) of the build with the fault seam.
        self.linux_fault = linux_fault
        # For the DOS run: the same, of the DOS build with the fault seam.
        self.dos_fault = dos_fault


class Group:
    """Cases that run in one DOSBox, in folders of drive C (a host folder) or of drive D
    (a floppy disk image with a FAT file system, whose files keep DOS's attributes)."""

    def __init__(self, name, cases, floppy=False, free_bytes=None):
        self.name = name
        self.cases = cases
        self.floppy = floppy
        self.free_bytes = free_bytes  # the free space of the disk that holds the folders
        for case in cases:
            case.drive = b"D" if floppy else b"C"


def dumped(dump, *words):
    """What the case dump (tests/dos/case_dump.cpp, a program of the Linux test build)
    writes for these words: one dict a line, each string's characters a value's bytes."""
    output = subprocess.run([dump] + list(words), stdout=subprocess.PIPE, check=True).stdout
    return [json.loads(line) for line in output.decode("ascii").splitlines()]


def table_cases(dump, program, table, keys):
    """The cases of one table of tests/cases/PROGRAM.cases, as the programs' own tests read
    them, as (name, fields), the fields a dict of key to list of bytes values; not_on_dos
    keeps its plain words. A key that is not one of keys, or comes twice in a case, fails
    the dump."""
    return [(case["name"], {key: [as_bytes(v) for v in values] for key, values in case["fields"].items()})
            for case in dumped(dump, "table", program, table, *keys)]


def one(fields, key):
    """The only value of a field."""
    if len(fields[key]) != 1:
        raise ValueError("%s does not hold one value" % key)
    return fields[key][0]


def shared_cases(dump, program, table, keys, words, files, text_key=None):
    """A Case for each case of a shared table that DOS can run, named by its table and
    its own name: words(fields) gives the command words, and the case's folder holds
    files (a dict, or a function of the fields that gives one), with in.txt holding its
    text_key."""
    cases = []
    for name, fields in table_cases(dump, program, table, keys):
        if "not_on_dos" in fields:
            continue
        held = dict(files(fields) if callable(files) else files)
        if text_key:
            held["in.txt"] = one(fields, text_key)
        cases.append(Case("%s: %s" % (table, name), program, words(fields), held))
    return cases


def dos_folder(case):
    return case.drive + b":\\" + case.id.encode()


def parsplit_cases(dump):
    cases = shared_cases(dump, "parsplit", "paragraphs", ("words", "input", "file"),
                         lambda f: f.get("words", [b"in.txt"]), {}, "input")

    many = "".join("paragraph %d%s\r\n" % (n, "." * n) * 2 + "\r\n" for n in range(1, 121))
    cases.append(Case("120 paragraphs", "parsplit", ["in.txt"], {"in.txt": many}))

    cases += shared_cases(dump, "parsplit", "usage", ("words",), lambda f: f["words"], {})
    cases += shared_cases(dump, "parsplit", "unopenable", ("name", "status"), lambda f: f["name"],
                          {"folder": FOLDER, "other.txt": "x\r\n"})
    cases += shared_cases(dump, "parsplit", "existing_output", ("input", "old", "file"),
                          lambda f: [b"in.txt"], lambda f: {"00000001.txt": one(f, "old")}, "input")
    text = "a\r\n\r\nb\r\n\r\nc\r\n"
    cases += shared_cases(dump, "parsplit", "never_empties", ("name", "file", "output", "link"),
                          lambda f: f["name"], lambda f: {one(f, "file").decode("latin-1"): text})
    return cases


def parrestore_cases(dump):
    cases = shared_cases(dump, "parrestore", "usage", ("words",), lambda f: f["words"], {})
    cases += shared_cases(dump, "parrestore", "bad_margin", ("words",), lambda f: f["words"],
                          {"in.txt": "text\r\n"})
    cases += shared_cases(dump, "parrestore", "margins", ("input", "margin", "is"),
                          lambda f: [b"in.txt", b"out.txt"] + f["margin"], {}, "input")
    cases += shared_cases(dump, "parrestore", "lines", ("input", "margin", "output"),
                          lambda f: [b"in.txt", b"out.txt"] + f["margin"], {}, "input")

    cases += shared_cases(dump, "parrestore", "existing_output", ("input", "old", "margin", "output"),
                          lambda f: [b"in.txt", b"out.txt"] + f["margin"],
                          lambda f: {"out.txt": one(f, "old")}, "input")
    cases += shared_cases(dump, "parrestore", "further_words", ("words",), lambda f: f["words"],
                          {"in.txt": "abc\r\nabcd\r\n"})
    cases += shared_cases(dump, "parrestore", "unopenable", ("name",), lambda f: f["name"] + [b"out.txt", b"60"],
                          {"folder": FOLDER, "in.txt": "text\r\n", "out.txt": "keep me\r\n"})
    cases += shared_cases(dump, "parrestore", "uncreatable", ("name",),
                          lambda f: [b"in.txt"] + f["name"] + [b"60"],
                          {"folder": FOLDER, "in.txt": "text\r\n"})
    cases += shared_cases(dump, "parrestore", "never_empties", ("input", "output"),
                          lambda f: f["input"] + f["output"] + [b"60"], {"in.txt": "a\r\nb\r\n"})
    return cases


def random_parrestore_cases(dump, count):
    """The first rounds of parrestore's random test: inputs rich in line ends, Ctrl-Z and
    long lines, with margins in every accepted form."""
    return [Case(case["name"], "parrestore", ["in.txt", "out.txt", case["word"]],
                 {"in.txt": case["input"]})
            for case in dumped(dump, "random", str(count))]


def line_of(path, pattern, last=False):
    """file:line of the first (or last) line of a source file that matches."""
    lines = open(os.path.join(ROOT, path)).read().splitlines()
    numbers = [n for n, text in enumerate(lines, 1) if re.search(pattern, text)]
    return "%s:%d" % (os.path.basename(path), numbers[-1] if last else numbers[0])


def probe_cases():
    """The layer's probe, for what neither program does: word 0, a division fault, the stop
    sequence's codes, a report's form."""
    def probe(name, words, console, status, place_line=None, exact_place=False, files=None):
        return Case(name, "lprobe", words, files or {}, expected_console=console,
                    expected_status=status, place_line=place_line, exact_place=exact_place)

    report = b"Runtime error %03d at SSSS:OOOO.\r\n"
    words = b"".join(b"[" + w + b"]\r\n" for w in
                     (b"C:\\BIN\\LPROBE.COM", b"words", b"a", b"\x88\xa7", b"", b"", b""))
    return [
        probe("word 0 is the program's path", ["words", "  a", "\t\x88\xa7"], words, 0),
        probe("a division fault", ["divide"], report % 200, 200,
              place_line=line_of("tests/support/layer_probe.cpp", r"/ divisor")),
        probe("a failed check", ["check", "missing.txt"], report % 2, 2,
              place_line=line_of("tests/support/layer_probe.cpp", r"check_io\(\)", last=True)),
        probe("stop with text still buffered", ["stop", "abc", "3"], b"abc", 3),
        probe("stop keeps the low 8 bits", ["stop", "abc", "300"], b"abc", 44),
        probe("stop with a negative code", ["stop", "x", "-1"], b"x", 255),
        probe("a report after text without a line end", ["report", "105"],
              b"abcRuntime error 105 at 0012:ABCD.\r\n", 105, exact_place=True),
        probe("a report keeps the low 8 bits", ["report", "258"],
              b"abcRuntime error 002 at 0012:ABCD.\r\n", 2, exact_place=True),
    ]


def floppy_cases():
    """On a FAT file system, where DOS keeps a read-only attribute (a host folder in DOSBox
    has none), and a few cases again where DOSBox's own FAT code answers."""
    text = "a\r\n\r\nb\r\n\r\nc\r\n"
    return [
        Case("parsplit stops at a read-only output file", "parsplit", ["in.txt"],
             {"in.txt": text, "00000002.txt": "read only\r\n"}, read_only=["00000002.txt"]),
        Case("parrestore cannot write a read-only file", "parrestore",
             ["in.txt", "readonly.txt", "60"],
             {"in.txt": "text\r\n", "readonly.txt": "read only\r\n"}, read_only=["readonly.txt"]),
        Case("parrestore reads a read-only input", "parrestore", ["in.txt", "out.txt", "2"],
             {"in.txt": "ab\r\nabc\r\n"}, read_only=["in.txt"]),
        Case("parsplit on a floppy", "parsplit", ["in.txt"], {"in.txt": text}),
        Case("parsplit never empties its input on a floppy", "parsplit", ["00000002.txt"],
             {"00000002.txt": text}),
        Case("parsplit input in a missing folder", "parsplit", ["nofolder/in.txt"], {}),
        Case("parsplit input is a folder", "parsplit", ["folder"], {"folder": FOLDER}),
        Case("parrestore output is a folder", "parrestore", ["in.txt", "folder", "1"],
             {"in.txt": "x\r\n", "folder": FOLDER}),
        Case("parrestore never empties its input on a floppy", "parrestore",
             ["in.txt", "{dir}/in.txt", "1"], {"in.txt": "x\r\n"}),
    ]


def vector_cases():
    """The interrupt vectors before and after runs that end in each way: each run must put
    back what it took over (DOS itself puts back only 23h and 24h)."""
    before = Case("vectors at the start", "vectors", [], {})

    def shown_again(after):
        return Case("vectors after " + after, "vectors", [], {}, same_console_as=before)

    return [
        before,
        Case("a division fault", "lprobe", ["divide"], {},
             expected_console=b"Runtime error 200 at SSSS:OOOO.\r\n", expected_status=200,
             place_line=line_of("tests/support/layer_probe.cpp", r"/ divisor")),
        shown_again("a division fault"),
        Case("a report", "parsplit", ["missing.txt"], {}),
        shown_again("a report"),
        Case("a stop", "parrestore", ["in.txt", "out.txt", "2"], {"in.txt": "ab\r\nabc\r\n"}),
        shown_again("a stop"),
    ]


def full_disk_cases():
    """A disk that fills while the output is written: the output holds the 128-byte blocks
    that went out before the failure. On Linux the folder is a 16 KiB tmpfs; under DOS a
    floppy image with 16 KiB free, and the input lies on another drive."""
    big = "".join(chr(97 + n % 26) * (30 if n % 5 == 4 else 70) + "\r\n" for n in range(600))
    return [
        Group("full-disk-parrestore", [Case("parrestore fills the disk", "parrestore",
                                            ["{src}", "out.txt", "60"], {}, source=big)],
              floppy=True, free_bytes=16384),
        Group("full-disk-parsplit", [Case("parsplit fills the disk", "parsplit", ["{src}"], {},
                                          source=big + "\r\nlast\r\n")],
              floppy=True, free_bytes=16384),
    ]


def groups(dump):
    """The groups of cases that run on both builds; dump is the path of the case dump."""
    result = [Group("parsplit", parsplit_cases(dump)), Group("parrestore", parrestore_cases(dump)),
              Group("parrestore-random", random_parrestore_cases(dump, 40)),
              Group("probe", probe_cases()), Group("vectors", vector_cases()),
              Group("floppy", floppy_cases(), floppy=True)]
    result += full_disk_cases()
    return result


def number_cases(groups, number):
    """Gives every case an id that is also its folder's name, counting on from number;
    returns the last number given."""
    for group in groups:
        for case in group.cases:
            number += 1
            case.id = "C%03d" % number
            case.words = [w.replace(b"{id}", case.id.encode()) for w in case.words]
    return number
