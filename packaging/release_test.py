#!/usr/bin/env python3
"""Makes the release files twice (scripts/release.sh), each time from a build folder of
another name, under another umask and time zone, and tries each as its users would:
- both runs give the same bytes, SHA256SUMS holds every file, and no file, nor any file
  inside an archive, names the source tree or the folder that the release was built in;
- the Windows zip unpacked into a folder of a Wine prefix, both programs run from there
  through Wine's cmd /c with Windows paths, on the sample text;
- the FreeDOS package unpacked into a folder that DOSBox mounts as drive D:, both
  programs run from D:\\BIN on the sample; every name in it 8.3, deflated, and its LSM
  with the fields that FreeDOS's tools read;
- in each run the console bytes, the exit status and every file as the Linux programs
  give them;
- the READMEs of Windows and DOS in their systems' text form, naming no path or command
  that the system lacks;
- the source tarball unpacked, built and its quick tests run there.
Ends with "N passed, M failed".
  release_test.py --source DIR --work DIR --parsplit PROGRAM --parrestore PROGRAM
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

# DOSBox set up as the DOS comparison sets it up; no compiled modules left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dos"))
import compare as dos_compare  # noqa: E402

failures = []
passed = [0]


def check(condition, message):
    if condition:
        passed[0] += 1
    else:
        failures.append(message)
        print("FAIL " + message)
    return condition


def run(arguments, **options):
    return subprocess.run(arguments, check=True, **options)


def release_files(folder):
    return sorted(name for name in os.listdir(folder))


def make_release(source, work, name, jobs, umask, zone):
    """Runs the release command from SOURCE into WORK/NAME, its scratch folders in
    WORK/NAME-tmp, under this umask and time zone; gives the release folder and that
    scratch folder."""
    out, scratch = os.path.join(work, name), os.path.join(work, name + "-tmp")
    os.makedirs(scratch)
    environment = dict(os.environ, TMPDIR=scratch, JOBS=str(jobs), TZ=zone)
    with open(os.path.join(work, name + ".log"), "wb") as log:
        run(["bash", os.path.join(source, "scripts", "release.sh"), out], env=environment,
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            preexec_fn=lambda: os.umask(umask))
    return out, scratch


def unpack_all(release, into):
    """Every release file unpacked into a folder of its own under INTO, archives inside
    archives too."""
    for name in release_files(release):
        path, target = os.path.join(release, name), os.path.join(into, name + ".d")
        os.makedirs(target)
        if name.endswith(".tar.gz"):
            with tarfile.open(path) as archive:
                archive.extractall(target, filter="tar")
        elif name.lower().endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                archive.extractall(target)
        elif name.endswith(".deb"):
            run(["dpkg-deb", "-x", path, target])
            run(["dpkg-deb", "-e", path, os.path.join(target, "DEBIAN")])
    for root, _, files in os.walk(into):
        for name in files:
            if name.upper().endswith(".ZIP"):
                with zipfile.ZipFile(os.path.join(root, name)) as archive:
                    archive.extractall(os.path.join(root, name + ".d"))


def check_paths(release, scratch, folders, work):
    """No file, nor any unpacked from it, holds the name of a folder of the build."""
    unpacked = os.path.join(work, "unpacked")
    unpack_all(release, unpacked)
    needles = [os.path.realpath(folder).encode() for folder in folders + [scratch]]
    for root, _, files in os.walk(unpacked):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            data = open(path, "rb").read()
            if data.startswith(b"\x7fELF"):
                # The debugging files of the -dbgsym package keep their sections
                # compressed: the names in them are read decompressed.
                plain = path + ".plain"
                subprocess.run(["objcopy", "--decompress-debug-sections", path, plain],
                               check=True)
                data += open(plain, "rb").read()
                os.remove(plain)
            for needle in needles:
                check(needle not in data, "%s names %s" % (os.path.relpath(path, unpacked),
                                                           needle.decode()))


def tree_of(folder, upper=False):
    """Every file under FOLDER and its bytes, by its path (upper case where a DOS drive
    may have named it so)."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            files[key.upper() if upper else key] = open(path, "rb").read()
    return files


# The runs on the sample, in order, each in a folder of WORK: the folder, the program and
# its words, in which {work} stands for the work folder. The later runs read what the
# earlier ones made.
RUNS = [
    ("", "parrestore", ["{work}sample.txt", "{work}restored.txt", "60"]),
    ("parts", "parsplit", ["{work}restored.txt"]),
    ("", "parrestore", ["{work}sample.txt", "{work}margin.txt", "sixty"]),
    ("", "parsplit", []),
]


def linux_runs(programs, sample, folder):
    os.makedirs(os.path.join(folder, "parts"))
    shutil.copy(sample, os.path.join(folder, "sample.txt"))
    results = []
    for where, program, words in RUNS:
        words = [w.replace("{work}", folder + "/") for w in words]
        done = subprocess.run([programs[program]] + words, cwd=os.path.join(folder, where),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        results.append((done.stdout, done.returncode))
    return results, tree_of(folder)


def compare_runs(system, expected, got):
    (expected_runs, expected_files), (got_runs, got_files) = expected, got
    for (where, program, words), want, have in zip(RUNS, expected_runs, got_runs):
        what = "%s: %s %s" % (system, program, " ".join(words))
        check(have[0] == want[0], "%s: console %r, on Linux %r" % (what, have[0], want[0]))
        check(have[1] == want[1], "%s: exit status %s, on Linux %s" % (what, have[1], want[1]))
    check(got_files == expected_files, "%s: files %s, on Linux %s" % (
        system, {k: len(v) for k, v in got_files.items()},
        {k: len(v) for k, v in expected_files.items()}))


def wine_runs(archive, sample, work):
    """Unpacks the Windows zip into C:\\parsplit of a fresh Wine prefix and runs both
    programs from there through cmd /c, on C:\\work."""
    prefix = os.path.join(work, "wine-prefix")
    wine = shutil.which("wine64", path="/usr/lib/wine") or "wine64"
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
    run([wine, "wineboot", "--init"], env=environment, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    drive = os.path.join(prefix, "drive_c")
    with zipfile.ZipFile(archive) as zipped:
        zipped.extractall(os.path.join(drive, "parsplit"))
    folder = os.path.join(drive, "work")
    os.makedirs(os.path.join(folder, "parts"))
    shutil.copy(sample, os.path.join(folder, "sample.txt"))
    results = []
    for where, program, words in RUNS:
        words = [w.replace("{work}", "C:\\work\\") for w in words]
        command = ["cmd", "/c", "cd", "/d", "C:\\work\\" + where, "&&",
                   "C:\\parsplit\\%s.exe" % program] + words
        done = subprocess.run([wine] + command, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        results.append((done.stdout, done.returncode))
    # README.txt: the numbered files joined again give back the restored file.
    run([wine, "cmd", "/c", "copy", "/b", "C:\\work\\parts\\0*.txt", "C:\\work\\whole.txt"],
        env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    whole = os.path.join(folder, "whole.txt")
    check(os.path.exists(whole) and open(whole, "rb").read() ==
          open(os.path.join(folder, "restored.txt"), "rb").read(),
          "Windows: copy /b of the numbered files does not give back the restored file")
    if os.path.exists(whole):
        os.remove(whole)
    subprocess.run([shutil.which("wineserver", path="/usr/lib/wine") or "wineserver", "-w"],
                   env=environment)
    return results, tree_of(folder)


DOS_NAMES = {"parsplit": "PARSPLIT", "parrestore": "PARRESTO"}


def dos_runs(archive, sample, work):
    """Unpacks the FreeDOS package into the folder that DOSBox mounts as D: and runs both
    programs from D:\\BIN, on C:\\WORK."""
    root = os.path.join(work, "dosbox")
    drive_c, drive_d = os.path.join(root, "C"), os.path.join(root, "D")
    with zipfile.ZipFile(archive) as zipped:
        zipped.extractall(drive_d)
    folder = os.path.join(drive_c, "WORK")
    os.makedirs(os.path.join(folder, "PARTS"))
    os.makedirs(os.path.join(drive_c, "OUT"))
    shutil.copy(sample, os.path.join(folder, "SAMPLE.TXT"))
    batch = [b"@ECHO OFF"]
    for number, (where, program, words) in enumerate(RUNS):
        words = [w.replace("{work}", "C:\\WORK\\").upper() for w in words]
        batch += [("CD \\WORK\\" + where.upper()).rstrip("\\").encode(),
                  " ".join(["D:\\BIN\\%s.COM" % DOS_NAMES[program]] + words).encode() +
                  b" > C:\\OUT\\%d.TXT" % number,
                  b"CALL C:\\STATUS.BAT %d" % number]
    batch += [b"CD \\", b"EXIT"]
    with open(os.path.join(drive_c, "RUN.BAT"), "wb") as f:
        f.write(b"\r\n".join(batch) + b"\r\n")
    with open(os.path.join(drive_c, "STATUS.BAT"), "wb") as f:
        f.write(dos_compare.status_batch())
    config = os.path.join(root, "dosbox.conf")
    with open(config, "w") as f:
        f.write(dos_compare.DOSBOX_CONFIG)
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=root)
    arguments = ["dosbox", "-conf", config]
    for command in ["mount c " + drive_c, "mount d " + drive_d, "c:", "RUN.BAT"]:
        arguments += ["-c", command]
    with open(os.path.join(root, "dosbox.log"), "wb") as log:
        subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                       stderr=subprocess.STDOUT, timeout=dos_compare.DOSBOX_TIMEOUT)
    statuses = {}
    status_path = os.path.join(drive_c, "OUT", "STATUS.TXT")
    if os.path.exists(status_path):
        for line in open(status_path, "rb").read().decode("ascii").splitlines():
            number, status = line.split()
            statuses[int(number)] = int(status)
    results = []
    for number in range(len(RUNS)):
        console = os.path.join(drive_c, "OUT", "%d.TXT" % number)
        results.append((open(console, "rb").read() if os.path.exists(console) else None,
                        statuses.get(number)))
    return results, tree_of(folder, upper=True)


EIGHT_THREE = re.compile(r"^[A-Z0-9_$~!#%&'(){}^@-]{1,8}(\.[A-Z0-9_$~!#%&'(){}^@-]{1,3})?$")
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Copying-policy"]


def check_dos_package(archive, version):
    with zipfile.ZipFile(archive) as zipped:
        entries = zipped.infolist()
        names = [entry.filename for entry in entries]
        for entry in entries:
            name = entry.filename.rstrip("/")
            check(all(EIGHT_THREE.match(part) for part in name.split("/")),
                  "PARSPLIT.ZIP: %s is no 8.3 name" % entry.filename)
            if not entry.is_dir() and entry.file_size > 0:
                check(entry.compress_type == zipfile.ZIP_DEFLATED,
                      "PARSPLIT.ZIP: %s is not deflated" % entry.filename)
        for name in ["APPINFO/PARSPLIT.LSM", "BIN/PARSPLIT.COM", "BIN/PARRESTO.COM",
                     "DOC/PARSPLIT/README.TXT", "DOC/PARSPLIT/PARSPLIT.TXT",
                     "DOC/PARSPLIT/PARRESTO.TXT", "DOC/PARSPLIT/LICENSE.TXT",
                     "SOURCE/PARSPLIT/SOURCES.ZIP"]:
            check(name in names, "PARSPLIT.ZIP holds no %s: %s" % (name, names))
        lsm = zipped.read("APPINFO/PARSPLIT.LSM") if "APPINFO/PARSPLIT.LSM" in names else b""
    check(lsm.endswith(b"\r\n") and b"\n" not in lsm.replace(b"\r\n", b""),
          "PARSPLIT.LSM: not every line ends in CR LF")
    lines = lsm.decode("ascii", "replace").splitlines()
    check(lines[:1] == ["Begin3"] and lines[-1:] == ["End"],
          "PARSPLIT.LSM: not between Begin3 and End: %r" % lines)
    fields = {}
    for line in lines[1:-1]:
        key, colon, value = line.partition(":")
        if colon and not key.startswith(" "):
            fields[key] = value.strip()
    for field in LSM_FIELDS:
        check(fields.get(field), "PARSPLIT.LSM: no %s" % field)
    check(fields.get("Author") or fields.get("Maintained-by"), "PARSPLIT.LSM: no author")
    check(fields.get("Version") == version, "PARSPLIT.LSM: version %r" % fields.get("Version"))
    check(re.match(r"^\d{4}-\d\d-\d\d$", fields.get("Entered-date", "")),
          "PARSPLIT.LSM: entered date %r" % fields.get("Entered-date"))


# What no README of Windows or DOS may name: a Unix path, a Unix prompt, a pipe into a
# Unix tool, a Unix tool or package manager.
UNIX_WORDS = re.compile(r"(^|[\s\"'(=])(/usr|/bin|/etc|/tmp|/home|/dev/|~/|\./|\.\./)"
                        r"|^\s*\$ |\|\s*(iconv|sed|awk|grep|tr|less|head|tail|cat|fold|sort)\b"
                        r"|\b(iconv|sudo|apt-get|apt|bash|dpkg|chmod|groff)\b|\bman \w")
# A command in an example (after a prompt such as C:\> or C:\TEXTS>): the system's own
# commands, or a program of the release named by its path.
PROMPT = re.compile(r"^\s*[A-Z]:\\[^>]*>\s*(\S+)(.*)$")
COMMANDS = {"windows": {"chcp", "mkdir", "md", "cd", "copy", "echo", "dir", "type"},
            "dos": {"md", "cd", "copy", "echo", "dir", "type"}}


def check_readme(system, name, data, programs, charset):
    check(data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""),
          "%s: not every line ends in CR LF" % name)
    try:
        text = data.decode(charset)
    except UnicodeDecodeError as error:
        check(False, "%s: not %s: %s" % (name, charset, error))
        return
    check("Поиск и восстановление абзацев." in text,
          "%s: no console text in %s" % (name, charset))
    for number, line in enumerate(text.splitlines(), 1):
        check(not UNIX_WORDS.search(line), "%s:%d: untrue on %s: %s" % (name, number, system, line))
        prompt = PROMPT.match(line)
        if not prompt:
            continue
        command, rest = prompt.group(1), prompt.group(2)
        ours = re.sub(r"\.(EXE|COM)$", "", command.split("\\")[-1].upper())
        check(command.lower() in COMMANDS[system] or ours in programs,
              "%s:%d: %s has no command %s" % (name, number, system, command))
        check(not re.search(r"\w/\w", rest), "%s:%d: a Unix path: %s" % (name, number, line))


def check_source_tree(tarball, work, jobs):
    """The tarball unpacked, outside git: configured, built and its quick tests run."""
    target = os.path.join(work, "source")
    with tarfile.open(tarball) as archive:
        archive.extractall(target, filter="tar")
    (tree,) = [os.path.join(target, name) for name in os.listdir(target)]
    with open(os.path.join(work, "source.log"), "wb") as log:
        done = subprocess.run(
            "cmake --preset gxx && cmake --build --preset gxx -j %d && ctest --preset quick -j %d"
            % (jobs, jobs), shell=True, cwd=tree, stdout=log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
    if not check(done.returncode == 0, "the source tarball's build and quick tests failed"):
        print(open(os.path.join(work, "source.log"), errors="replace").read()[-4000:])


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--work", "--parsplit", "--parrestore"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    source, work = os.path.realpath(options.source), os.path.realpath(options.work)
    jobs = int(os.environ.get("JOBS", "4"))
    version = re.search(r"project\(\S+ VERSION ([0-9.]+)",
                        open(os.path.join(source, "CMakeLists.txt")).read()).group(1)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    first, first_scratch = make_release(source, work, "first", jobs, 0o022, "UTC")
    second, _ = make_release(source, work, "second", jobs, 0o077, "Asia/Kolkata")
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    names = sorted(["parsplit-%s.tar.gz" % version, "parsplit_%s_%s.deb" % (version, arch),
                    "parsplit-dbgsym_%s_%s.deb" % (version, arch),
                    "parsplit-%s-windows-x64.zip" % version, "PARSPLIT.ZIP", "SHA256SUMS"])
    check(release_files(first) == names, "release files %s, not %s" % (release_files(first), names))
    for name in release_files(first):
        check(filecmp.cmp(os.path.join(first, name), os.path.join(second, name), shallow=False),
              "%s differs between two runs of the release command" % name)
    verified = subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=first)
    check(verified.returncode == 0, "SHA256SUMS does not hold the release files")
    summed = sorted(line.split()[1] for line in open(os.path.join(first, "SHA256SUMS")))
    check(summed == [name for name in names if name != "SHA256SUMS"],
          "SHA256SUMS names %s" % summed)
    check_paths(first, first_scratch, [source], work)

    sample = os.path.join(source, "examples", "sample.txt")
    linux = linux_runs({"parsplit": os.path.realpath(options.parsplit),
                        "parrestore": os.path.realpath(options.parrestore)},
                       sample, os.path.join(work, "linux"))
    windows_zip = os.path.join(first, "parsplit-%s-windows-x64.zip" % version)
    compare_runs("Windows", linux, wine_runs(windows_zip, sample, work))
    linux_upper = (linux[0], {k.upper(): v for k, v in linux[1].items()})
    dos_zip = os.path.join(first, "PARSPLIT.ZIP")
    compare_runs("MS-DOS", linux_upper, dos_runs(dos_zip, sample, work))
    check_dos_package(dos_zip, version)
    with zipfile.ZipFile(windows_zip) as zipped:
        check(sorted(zipped.namelist()) == sorted(["LICENSE.txt", "README.txt", "parrestore.exe",
                                                   "parsplit.exe", "parrestore.txt",
                                                   "parsplit.txt"]),
              "the Windows zip holds %s" % zipped.namelist())
        check_readme("windows", "README.txt", zipped.read("README.txt"),
                     {"PARSPLIT", "PARRESTORE"}, "utf-8")
    with zipfile.ZipFile(dos_zip) as zipped:
        check_readme("dos", "DOC\\PARSPLIT\\README.TXT", zipped.read("DOC/PARSPLIT/README.TXT"),
                     {"PARSPLIT", "PARRESTO"}, "cp866")
    check_source_tree(os.path.join(first, "parsplit-%s.tar.gz" % version), work, jobs)

    print("%d passed, %d failed" % (passed[0], len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
