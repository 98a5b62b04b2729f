#!/usr/bin/python3
"""bmpcorners.exe and bmpgen.exe under Wine, held against the Linux build of the same tools:
the same bytes out at every depth, in every mode, and the same messages and exit codes.

usage: check_tools_under_wine.py WINE WINDOWS_BUILD LINUX_BUILD FOLDER
  WINE           the emulator (the environment names the prefix)
  WINDOWS_BUILD  folder with bmpcorners.exe and bmpgen.exe
  LINUX_BUILD    folder with the Linux bmpcorners and bmpgen
  FOLDER         emptied, then used for the files of the checks
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time

DEPTHS = (1, 4, 8, 16, 24, 32)
# An odd width, so that every depth's rows end in padding.
WIDTH, HEIGHT = 67, 45
# STATUS_CONTROL_C_EXIT, of which a Unix parent sees the low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF

failures = []
passes = 0


def expect(condition, what):
    global passes
    if condition:
        passes += 1
        print(f"ok    {what}")
    else:
        failures.append(what)
        print(f"FAIL  {what}")


class Tools:
    def __init__(self, wine, windows, linux, folder):
        self.wine, self.windows, self.linux, self.folder = wine, windows, linux, folder

    def run(self, build, tool, *args, stdin=None, cwd=None):
        if build == "windows":
            command = [self.wine, os.path.join(self.windows, tool + ".exe")]
        else:
            command = [os.path.join(self.linux, tool)]
        done = subprocess.run(command + list(args), input=stdin, capture_output=True,
                              cwd=cwd or self.folder, timeout=120)
        if build == "windows":
            done.stderr = without_wine_lines(done.stderr)
        return done

    def path(self, *names):
        return os.path.join(self.folder, *names)


def without_wine_lines(stderr):
    """The tool's standard error without what Wine itself says there of its own helper
    processes (one of its services may crash as the prefix starts, and says so on the
    standard error of whichever program started it). A crash of the tool itself still
    shows in its exit status."""
    kept = []
    for line in stderr.splitlines(keepends=True):
        if line.startswith((b"wine: ", b"wine client error")):
            print(f"note  Wine said: {line.decode(errors='replace').rstrip()}")
        else:
            kept.append(line)
    return b"".join(kept)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def text(output):
    """What a Windows program prints in text mode, with Linux line ends."""
    return output.replace(b"\r\n", b"\n")


def stray_temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith(".")]


def awkward_bytes_picture():
    """A 24-bit picture whose bytes, header and pixels, hold 0x0A, 0x0D and 0x1A: text mode
    on Windows would turn a 0x0A into 0x0D 0x0A on output and end input at 0x1A."""
    width, height = 10, 10
    row = bytes([0x0A, 0x1A, 0x0D] * width) + b"\x1A\x0A"  # 30 pixel bytes + 2 padding
    pixels = row * height
    headers = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    headers += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels),
                           0x0A0A, 0x1A1A, 0, 0)
    return headers + pixels


def check_every_depth(tools):
    """bmpgen and the one-file job, the same bytes as on Linux at every depth."""
    for depth in DEPTHS:
        name = f"input{depth}.bmp"
        tools.run("linux", "bmpgen", str(depth), str(WIDTH), str(HEIGHT), name)
        made = tools.run("windows", "bmpgen", str(depth), str(WIDTH), str(HEIGHT), f"gen{depth}.bmp")
        expect(made.returncode == 0 and read(tools.path(f"gen{depth}.bmp")) == read(tools.path(name)),
               f"bmpgen {depth} bits: the same picture as on Linux")
        tools.run("linux", "bmpcorners", name, f"reference{depth}.bmp")
        done = tools.run("windows", "bmpcorners", name, f"output{depth}.bmp")
        expect(done.returncode == 0 and done.stdout == b"" and done.stderr == b"",
               f"IN OUT {depth} bits: exit 0, silent")
        expect(read(tools.path(f"output{depth}.bmp")) == read(tools.path(f"reference{depth}.bmp")),
               f"IN OUT {depth} bits: byte for byte the Linux output")
        expect(stray_temporaries(tools.folder) == [], f"IN OUT {depth} bits: no temporary left")


def check_many_files(tools):
    """-i and -o DIR with several files at a time, a non-ASCII name among them."""
    names = [f"input{depth}.bmp" for depth in DEPTHS]
    unicode_name = "café-ü.bmp"
    shutil.copy(tools.path("input24.bmp"), tools.path(unicode_name))
    references = {name: read(tools.path(f"reference{depth}.bmp")) for name, depth in zip(names, DEPTHS)}
    references[unicode_name] = references["input24.bmp"]

    os.mkdir(tools.path("masked"))
    done = tools.run("windows", "bmpcorners", "-v", "-j", "3", "-o", "masked", *references)
    expect(done.returncode == 0, f"-o DIR -j 3: exit 0 ({done.stderr!r})")
    expect(sorted(os.listdir(tools.path("masked"))) == sorted(references),
           "-o DIR: one output per input under its own name, nothing else")
    for name, reference in references.items():
        output = tools.path("masked", name)
        expect(os.path.exists(output) and read(output) == reference,
               f"-o DIR: {name} byte for byte the Linux output")
    lines = sorted(text(done.stdout).decode("utf-8").splitlines())
    expect(f"{unicode_name}: {WIDTH} x {HEIGHT}, 24 bits -> masked\\{unicode_name}" in lines
           and len(lines) == len(references), "-o DIR -v: one line per file, the name in UTF-8")

    # cmd passes a pattern on as it is: the tool expands it, names outside ASCII too.
    os.mkdir(tools.path("globbed"))
    done = tools.run("windows", "bmpcorners", "-o", "globbed", "input*.bmp", "caf?-*.bmp")
    expect(done.returncode == 0 and sorted(os.listdir(tools.path("globbed"))) == sorted(references),
           f"-o DIR input*.bmp caf?-*.bmp: the tool expands the patterns ({done.stderr!r})")

    done = tools.run("windows", "bmpcorners", "-o", "globbed", "nothing*.bmp")
    expect(done.returncode == 1
           and text(done.stderr) == b"bmpcorners: no file matches nothing*.bmp\n",
           f"-o DIR nothing*.bmp: no file matches the pattern, exit 1 ({done.stderr!r})")

    # Windows compares names without case: two outputs that differ only in case are one.
    os.mkdir(tools.path("cased"))
    os.mkdir(tools.path("A"))
    os.mkdir(tools.path("B"))
    shutil.copy(tools.path("input24.bmp"), tools.path("A", "Photo.bmp"))
    shutil.copy(tools.path("input8.bmp"), tools.path("B", "photo.bmp"))
    done = tools.run("windows", "bmpcorners", "-o", "cased", "A\\Photo.bmp", "B\\photo.bmp")
    expect(done.returncode == 2 and os.listdir(tools.path("cased")) == [],
           f"-o DIR A\\Photo.bmp B\\photo.bmp: one file, refused before any is written "
           f"({done.stderr!r})")

    # A name of 250 characters: its temporary's name is too long, the short one is not.
    long_name = "n" * 246 + ".bmp"
    done = tools.run("windows", "bmpcorners", "input24.bmp", long_name)
    expect(done.returncode == 0 and os.path.exists(tools.path(long_name))
           and read(tools.path(long_name)) == references["input24.bmp"],
           f"IN OUT with a 250-character OUT: written ({done.stderr!r})")

    os.mkdir(tools.path("in-place"))
    for name in references:
        shutil.copy(tools.path(name), tools.path("in-place", name))
    done = tools.run("windows", "bmpcorners", "-i", "-j", "4", *references,
                     cwd=tools.path("in-place"))
    expect(done.returncode == 0 and done.stderr == b"",
           f"-i -j 4: exit 0, silent (exit {done.returncode}, {done.stderr!r})")
    for name, reference in references.items():
        expect(read(tools.path("in-place", name)) == reference,
               f"-i: {name} replaced by the Linux output")
    expect(stray_temporaries(tools.path("in-place")) == [], "-i: no temporary left")


def check_unicode_name(tools):
    """A name outside every ANSI code page reaches the file through wmain."""
    source, target = "café-ü.bmp", "résultat-Ω.bmp"
    done = tools.run("windows", "bmpcorners", source, target)
    expect(done.returncode == 0 and os.path.exists(tools.path(target))
           and read(tools.path(target)) == read(tools.path("reference24.bmp")),
           "non-ASCII IN and OUT: the output under its own name, the Linux bytes")
    missing = tools.run("windows", "bmpcorners", "ñame-missing-Ω.bmp", "x.bmp")
    expect(missing.returncode == 1 and text(missing.stderr)
           == "bmpcorners: cannot load ñame-missing-Ω.bmp: no such file\n".encode(),
           "non-ASCII missing input: exit 1, the name in the message in UTF-8")


def check_pipes(tools):
    """- - through pipes, bytes as they are both ways."""
    picture = awkward_bytes_picture()
    with open(tools.path("awkward.bmp"), "wb") as f:
        f.write(picture)
    reference = tools.run("linux", "bmpcorners", "-", "-", stdin=picture)
    expect(reference.returncode == 0 and b"\x0A" in reference.stdout and b"\x1A" in reference.stdout,
           "the Linux output of the 0x0A/0x1A picture keeps those bytes")
    done = tools.run("windows", "bmpcorners", "-", "-", stdin=picture)
    expect(done.returncode == 0 and done.stdout == reference.stdout,
           "- -: byte for byte the Linux output through pipes")
    done = tools.run("windows", "bmpcorners", "-v", "-", "piped.bmp", stdin=picture)
    expect(done.returncode == 0 and read(tools.path("piped.bmp")) == reference.stdout,
           "- OUT: the Linux output")
    expect(text(done.stdout) == b"standard input: 10 x 10, 24 bits -> piped.bmp\n",
           "- OUT -v: the line on standard output")
    done = tools.run("windows", "bmpcorners", "awkward.bmp", "-")
    expect(done.returncode == 0 and done.stdout == reference.stdout, "IN -: the Linux output")


def check_info(tools):
    """--info: the Linux report, line for line, for files and for a pipe."""
    files = ["input1.bmp", "input16.bmp", "input32.bmp", "awkward.bmp"]
    linux = tools.run("linux", "bmpcorners", "--info", *files)
    windows = tools.run("windows", "bmpcorners", "--info", *files)
    expect(windows.returncode == 0 and linux.returncode == 0 and text(windows.stdout) == linux.stdout,
           "--info FILE...: the Linux report")
    picture = read(tools.path("awkward.bmp"))
    linux = tools.run("linux", "bmpcorners", "--info", "-", stdin=picture)
    windows = tools.run("windows", "bmpcorners", "--info", "-", stdin=picture)
    expect(windows.returncode == 0 and text(windows.stdout) == linux.stdout
           and b"bytes read: 374 (not a regular file)" in linux.stdout,
           "--info -: the Linux report, every byte of the pipe read")
    not_bmp = b"\x1A" * 5000  # no BMP; text mode would see nothing at all
    linux = tools.run("linux", "bmpcorners", "--info", "-", stdin=not_bmp)
    windows = tools.run("windows", "bmpcorners", "--info", "-", stdin=not_bmp)
    expect(windows.returncode == 0 and text(windows.stdout) == linux.stdout
           and b"bytes read: 5000" in linux.stdout, "--info - of 0x1A bytes: all 5000 read")
    os.mkdir(tools.path("a-folder"))
    for args, code, message in [
        (["--info", "gone.bmp"], 1, "bmpcorners: cannot open gone.bmp: no such file"),
        (["--info", "a-folder"], 1, "bmpcorners: cannot open a-folder: is a directory"),
    ]:
        windows = tools.run("windows", "bmpcorners", *args)
        expect(windows.returncode == code and text(windows.stderr) == (message + "\n").encode(),
               f"{' '.join(args)}: exit {code}, '{message}'")


def check_refusals(tools):
    """Messages and exit codes as on Linux, and nothing left behind."""
    os.mkdir(tools.path("out-folder"))
    os.makedirs(tools.path("full-of", "input8.bmp"))
    cases = [
        # (arguments, exit code)
        (["missing.bmp", "x.bmp"], 1),
        (["input8.bmp", "out-folder"], 3),
        (["input8.bmp", "no-such-folder/x.bmp"], 3),
        (["-o", "full-of", "input8.bmp", "input24.bmp"], 3),
        (["a-folder", "x.bmp"], 1),
        (["-j", "0", "-o", "x", "input8.bmp"], 2),
        (["input8.bmp"], 2),
    ]
    for args, code in cases:
        linux = tools.run("linux", "bmpcorners", *args)
        windows = tools.run("windows", "bmpcorners", *args)
        # -o DIR joins the names with the system's own separator.
        expected = linux.stderr.replace(b"full-of/", b"full-of\\")
        expect(linux.returncode == code and windows.returncode == code,
               f"{' '.join(args)}: exit {code} on both (Windows {windows.returncode})")
        expect(text(windows.stderr) == expected,
               f"{' '.join(args)}: the Linux message ({text(windows.stderr)!r})")
    expect(read(tools.path("masked", "input24.bmp")) == read(tools.path("full-of", "input24.bmp")),
           "-o DIR with one output a folder: the other file still done")
    expect(not os.path.exists(tools.path("x.bmp")), "no output made by a refused run")
    for folder in (".", "out-folder", "full-of"):
        expect(stray_temporaries(tools.path(folder)) == [], f"no temporary left in {folder}")


def windows_process(prefix, tool):
    """The Unix process that runs tool.exe under the Wine prefix, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if program.endswith(tool.encode() + b".exe") and b"WINEPREFIX=" + prefix.encode() in environment:
            return int(entry)
    return None


def check_ctrl_c(tools):
    """Ctrl-C in the middle of a picture: the temporary goes, the target stays as it was,
    the exit status is Windows' own for Ctrl-C. Wine hands a SIGINT of the program's Unix
    process to its console handlers as a Ctrl-C event."""
    tools.run("linux", "bmpgen", "24", "1000", "1000", "large.bmp")
    picture = read(tools.path("large.bmp"))
    os.mkdir(tools.path("interrupted"))
    target = tools.path("interrupted", "target.bmp")
    with open(target, "wb") as f:
        f.write(b"old content")
    command = [tools.wine, os.path.join(tools.windows, "bmpcorners.exe"), "-", "interrupted/target.bmp"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=tools.folder)
    try:
        process.stdin.write(picture[: len(picture) // 2])
        process.stdin.flush()
    except BrokenPipeError:
        pass  # the tool has ended already: the checks below say how
    deadline = time.monotonic() + 60
    while not stray_temporaries(tools.path("interrupted")) and time.monotonic() < deadline:
        time.sleep(0.1)
    expect(stray_temporaries(tools.path("interrupted")) != [],
           "Ctrl-C: a temporary is being written when it comes")
    pid = windows_process(os.environ.get("WINEPREFIX", ""), "bmpcorners")
    expect(pid is not None, "Ctrl-C: the tool's process found")
    if pid is not None:
        os.kill(pid, signal.SIGINT)
    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    try:
        process.stdin.close()
    except BrokenPipeError:
        pass
    expect(code == CONTROL_C_EXIT, f"Ctrl-C: exit status STATUS_CONTROL_C_EXIT (low byte {code})")
    expect(stray_temporaries(tools.path("interrupted")) == [], "Ctrl-C: the temporary removed")
    expect(read(target) == b"old content", "Ctrl-C: the target as it was")


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    wine, windows, linux, folder = argv[1:]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tools = Tools(wine, os.path.abspath(windows), os.path.abspath(linux), os.path.abspath(folder))
    for check in (check_every_depth, check_many_files, check_unicode_name, check_pipes,
                  check_info, check_refusals, check_ctrl_c):
        check(tools)
    print(f"{passes} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
