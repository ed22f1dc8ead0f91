"""The cases that dos/compare.py runs on both builds, in groups; each group runs in one
DOSBox. A case names the program, its command words (bytes; "{dir}" stands for the
case's own folder as a full path on either system, "{src}" for an input kept outside it)
and the files that its folder holds before the run. Every file left in the folder
afterwards is compared, names in upper case as DOS shows them.

The tables that the programs' own tests hold too come from tests/cases, which both read;
only what runs differently under DOS (its folders, drives and devices) is written here.

The cases of the layer's probe and of the vectors run only under DOS, against the console
and status given here.
"""

import os
import random
import re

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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def as_bytes(text):
    """Text of the tables as the bytes it stands for (one byte per character)."""
    return text.encode("latin-1") if isinstance(text, str) else text


class Case:
    def __init__(self, name, program, words, files, expected_console=None,
                 expected_status=None, place_line=None, exact_place=False, read_only=(),
                 source=None, same_console_as=None, harness=None, check=None,
                 linux_fault=None):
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


CASE_FILES = os.path.join(ROOT, "tests", "cases")
ESCAPES = {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"'}
PIECE = re.compile(r' *(?:"((?:[^"\\]|\\.)*)"|([A-Za-z0-9_]+))(?: *\* *([0-9]+))?')


def values_of(text, names, where):
    """The values of a line of a case file: pieces side by side, values separated by
    commas (the format is in tests/cases/README)."""
    values, value, at = [], None, 0
    end = len(text.rstrip(" "))
    while at < end:
        if text[at] == " ":
            at += 1
            continue
        if text[at] == ",":
            if value is None:
                raise ValueError("%s, column %d: a value expected" % (where, at + 1))
            values.append(value)
            value, at = None, at + 1
            continue
        match = PIECE.match(text, at)
        if not match or (match.group(2) and match.group(2) not in names):
            raise ValueError("%s, column %d: a quoted string or a known name expected" % (where, at + 1))
        if match.group(2):
            piece = names[match.group(2)]
        else:
            piece = re.sub(rb"\\(x[0-9A-Fa-f]{2}|.)",
                           lambda m: bytes([int(m.group(1)[1:], 16)]) if m.group(1)[:1] == b"x"
                           else ESCAPES[m.group(1).decode("latin-1")],
                           match.group(1).encode("latin-1"))
        value = (value or b"") + piece * int(match.group(3) or 1)
        at = match.end()
    if value is not None:
        values.append(value)
    elif values:
        raise ValueError("%s: a value expected after the last comma" % where)
    return values


def table_cases(program, table, keys):
    """The cases of one table of tests/cases/PROGRAM.cases, as (name, fields), the fields a
    dict of key to list of bytes values; not_on_dos keeps its plain words. A key that is
    not one of keys, or comes twice in a case, is an error, as in the C++ reader."""
    path = os.path.join(CASE_FILES, program + ".cases")
    names, found, current = {}, [], None
    with open(path, encoding="latin-1", newline="") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            where = "%s:%d" % (path, number)
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                continue
            key, _, rest = line.partition(" ")
            if key == "let":
                name, _, value = rest.partition(" ")
                names[name] = values_of(value, names, where)[0]
            elif key == "case":
                if current == table:
                    found.append((rest, {}))
            elif current == table:
                if key != "not_on_dos" and key not in keys:
                    raise ValueError("%s: %s is no key of table %s" % (where, key, table))
                if key in found[-1][1]:
                    raise ValueError("%s: a second %s in the case" % (where, key))
                found[-1][1][key] = [rest] if key == "not_on_dos" else values_of(rest, names, where)
    if not found:
        raise ValueError("%s has no cases in table %s" % (path, table))
    return found


def one(fields, key):
    """The only value of a field."""
    if len(fields[key]) != 1:
        raise ValueError("%s does not hold one value" % key)
    return fields[key][0]


def shared_cases(program, table, keys, words, files, text_key=None):
    """A Case for each case of a shared table that DOS can run, named by its table and
    its own name: words(fields) gives the command words, and the case's folder holds
    files, with in.txt holding its text_key."""
    cases = []
    for name, fields in table_cases(program, table, keys):
        if "not_on_dos" in fields:
            continue
        held = dict(files)
        if text_key:
            held["in.txt"] = one(fields, text_key)
        cases.append(Case("%s: %s" % (table, name), program, words(fields), held))
    return cases


def dos_folder(case):
    return case.drive + b":\\" + case.id.encode()


def parsplit_cases():
    cases = shared_cases("parsplit", "paragraphs", ("words", "input", "file"),
                         lambda f: f.get("words", [b"in.txt"]), {}, "input")

    many = "".join("paragraph %d%s\r\n" % (n, "." * n) * 2 + "\r\n" for n in range(1, 121))
    cases.append(Case("120 paragraphs", "parsplit", ["in.txt"], {"in.txt": many}))

    cases += shared_cases("parsplit", "usage", ("words",), lambda f: f["words"], {})
    cases += shared_cases("parsplit", "unopenable", ("name", "status"), lambda f: f["name"],
                          {"folder": FOLDER, "other.txt": "x\r\n"})
    cases.append(Case("replaces an existing output file", "parsplit", ["in.txt"],
                      {"in.txt": "new\r\n",
                       "00000001.txt": "an old file that is longer than the new one\r\n"}))
    text = "a\r\n\r\nb\r\n\r\nc\r\n"
    for way, name in (("same name", "00000002.txt"), ("another path", "./00000002.txt"),
                      ("full path", "{dir}/00000002.txt"), ("first output", "00000001.txt")):
        cases.append(Case("never empties its input: " + way, "parsplit", [name],
                          {name.split("/")[-1]: text}))
    return cases


def parrestore_cases():
    cases = shared_cases("parrestore", "usage", ("words",), lambda f: f["words"], {})
    cases += shared_cases("parrestore", "bad_margin", ("words",), lambda f: f["words"],
                          {"in.txt": "text\r\n"})
    cases += shared_cases("parrestore", "margins", ("input", "margin", "is"),
                          lambda f: [b"in.txt", b"out.txt"] + f["margin"], {}, "input")
    cases += shared_cases("parrestore", "lines", ("input", "margin", "output"),
                          lambda f: [b"in.txt", b"out.txt"] + f["margin"], {}, "input")

    def restore(name, words, files):
        cases.append(Case(name, "parrestore", words, files))

    restore("replaces an existing output file", ["in.txt", "out.txt", "3"],
            {"in.txt": "new\r\n", "out.txt": "o" * 500 + "\r\n"})
    cases += shared_cases("parrestore", "further_words", ("words",), lambda f: f["words"],
                          {"in.txt": "abc\r\nabcd\r\n"})
    cases += shared_cases("parrestore", "unopenable", ("name",), lambda f: f["name"] + [b"out.txt", b"60"],
                          {"folder": FOLDER, "in.txt": "text\r\n", "out.txt": "keep me\r\n"})
    cases += shared_cases("parrestore", "uncreatable", ("name",),
                          lambda f: [b"in.txt"] + f["name"] + [b"60"],
                          {"folder": FOLDER, "in.txt": "text\r\n"})

    for way, output in (("same name", "in.txt"), ("another path", "./in.txt"),
                        ("full path", "{dir}/in.txt"), ("through the parent", "../{id}/in.txt")):
        cases.append(Case("never empties its input: " + way, "parrestore",
                          ["in.txt", output, "60"], {"in.txt": "a\r\nb\r\n"}))
    return cases


def random_parrestore_cases(count):
    """Inputs rich in line ends, Ctrl-Z and long lines, with margins in every accepted form."""
    chance = random.Random(20240611)
    special = [0, 1, -1, 254, 255, 256, 32767, -32768, 65535, 65536, 70000, 100000, -100000]
    cases = []
    for round_number in range(count):
        size = chance.randrange(8) if chance.randrange(5) == 0 else chance.randrange(700)
        with_ctrl_z = chance.randrange(3) == 0
        data = bytearray()
        while len(data) < size:
            pick = chance.randrange(100)
            if pick < 12:
                data += b"\r"
            elif pick < 20:
                data += b"\n"
            elif pick < 21 and with_ctrl_z:
                data += b"\x1a"
            elif pick < 65:
                data += b"a"
            elif pick < 66:
                data += bytes([ord("b") + chance.randrange(3)]) * (200 + chance.randrange(200))
            else:
                data.append(chance.randrange(256))
        form = chance.randrange(6)
        if form <= 1:
            word = str(chance.randrange(601) - 300)
        elif form == 2:
            word = str(chance.choice(special))
        elif form == 3:
            word = ("$%X" if chance.randrange(2) else "$%x") % chance.getrandbits(32)
        elif form == 4:
            word = "-$%X" % chance.randrange(0x1000)
        else:
            word = str(chance.randrange(0x7FFFFFFF) * (1 if chance.randrange(2) else -1))
        if not word.startswith(("-", "$")) and chance.randrange(4) == 0:
            word = "+" + word
        cases.append(Case("random round %d, margin %s" % (round_number, word), "parrestore",
                          ["in.txt", "out.txt", word], {"in.txt": bytes(data)}))
    return cases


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


def groups():
    """The groups of cases that run on both builds."""
    result = [Group("parsplit", parsplit_cases()), Group("parrestore", parrestore_cases()),
              Group("parrestore-random", random_parrestore_cases(40)),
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
