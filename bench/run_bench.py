"""make bench: the corner job and the library's Load and Save against cp and other tools.

Seven sections, chosen with --sections (all by default): corners, xfs, library, durability,
filesystems, rle, python.

For each input (made by the project's own bmpgen) every tool runs the whole job in its
own process: load, paint the four corners, save. `bmpcorners` is the tool as users run
it (the streaming job, with --no-sync where it has it, as no peer flushes either);
`library` is bench/library_corners.cpp, the same job through the library's own path: Load
into an image, MaskCorners, Save (not flushed). Beside them stand the floors: `cp
--reflink=never` (a copy of every byte, never shared blocks) and `read-table-write`
(bench/floor_probes.cpp: reads 1 MiB blocks, maps every byte through a 256-entry table and
writes them, what a plain streaming job costs). The tools take turns within each round,
in an order that rotates from round to round, so that the machine's drift (other builds,
page cache, frequency) falls on all of them alike and cancels in the ratios. Ratios are
the median over rounds of the per-round ratio. Every tool's output is checked: outside the
corners its pixels must equal the input's, inside them they must be black (the floors'
outputs must equal the input byte for byte).

The spread of a command is (slowest - fastest) / median over its counted rounds. Where any
command of an input spreads wider than --spread-limit, the corners, xfs and library sections
run further rounds, up to --more-rounds times the rounds asked for; the tables say the
spread and how many rounds were counted.

The durability section times durable writes: one 8192 x 8192 picture and a batch of 2,000
pictures of 640 x 480 written by bmpcorners (IN OUT, -o DIR, -i), against cp followed by
sync or by an fsync of the copies and their folder, and the --no-sync forms against plain
cp (skipped when the tool has no --no-sync). `--sections durability` runs it alone.

The filesystems section times the durable batch (-o DIR) by file-system class: on a
loop-mounted ext4, where one syncfs serves the whole batch, against cp and one sync; and
through the tests' pass-through FUSE server (tests/fuse_passthrough) over that ext4, where
each file is flushed by itself, against cp with an fsync of each file, one after another.
It needs root, /dev/fuse and the server (built with libfuse3-dev); one line says why
its rows are skipped otherwise.

The xfs section runs the corner job on a loop-mounted XFS made with reflink (an image
file under the work folder, removed at the end): cp (which shares the blocks there),
cp && sync, cp --reflink=never (a copy of every byte, for comparison), read-table-write,
bmpcorners --no-sync and the durable bmpcorners. It needs root; without it, or when mkfs.xfs or
mount fail, one line says why its rows are skipped.

The library section times Load and Save of the library (bench/library_load_save.cpp,
Save without flushing) against stb_image (bench/stb_load_save.cpp), OpenCV and Pillow
(peers.py load-save), each call timed inside its process, with the file in the page
cache, and beside Save its floor: `floor_probes write`, which writes a buffer holding the
input's bytes (as many as Save writes) to a new file. --markdown prints, at the end, the tables for the README's Performance section.

The python section times the module vantrel_bmp (bench/python_calls.py, with the build's
python/ folder on PYTHONPATH): numpy.asarray(vantrel_bmp.load(p)) against cv2.imread and
numpy.asarray(PIL.Image.open(p)) on the 24-bit 8192 x 8192 picture; mask_corners against
the tool on it; mask_corners_many over the durability batch (--batch pictures) against
bmpcorners -o DIR, and examples/dask_batch.py on 2 local workers against bmpcorners -j 2
-o DIR; and the peak memory of a 16384 x 16384 picture inverted through read_rows and
RowWriter.

Run with Debian's /usr/bin/python3 (python3-pil, python3-numpy for the check; bench/install-deps).
"""

import argparse
import contextlib
import datetime
import functools
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from corner_runs import painted_runs  # noqa: E402
from peers import imagemagick_draw  # noqa: E402

# depth, width, height: the inputs of the comparison.
INPUTS = [
    (24, 8192, 8192),
    (32, 4096, 4096),
    (8, 8192, 8192),
    (4, 8192, 8192),
    (1, 8192, 8192),
    (16, 8192, 8192),
]
PEERS = ("pillow", "imagemagick", "opencv")
# Tools whose 32-bit output keeps the colour of fully transparent pixels.
KEEP_ALPHA = ("bmpcorners", "library", "pillow", "opencv")  # and every --also variant
CONVERT = "/usr/bin/convert"  # ImageMagick 6 itself, not a wrapper earlier on PATH
PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"  # GNU time, for the peak memory


# Tables for the README, collected while the sections run and printed by --markdown:
# (heading, header, rows).
MARKDOWN = []
VERDICT = {True: "met", False: "missed"}
PEAK_MEMORY_TARGET_MIB = 8


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def run_measured(command, env, scratch):
    """Runs command; returns (seconds, peak resident memory in bytes).

    GNU time reports the peak: a child forked from this Python process would otherwise
    inherit the interpreter's own peak into its ru_maxrss.
    """
    report = scratch + ".rss"
    start = time.perf_counter()
    result = subprocess.run([TIME, "-f", "%M", "-o", report] + command, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (command[0], result.returncode,
                                                    result.stderr.decode(errors="replace").strip()))
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(report)
    return seconds, peak_kib * 1024


# Further builds of bmpcorners to time beside this one (--also NAME=PATH): a change
# judged against the build before it, under the same conditions.
VARIANTS = {}

# The floors beside the job: a copy of every byte, and the plainest streaming job.
FLOORS = ("cp --reflink=never", "read-table-write")
SAVE_FLOOR = "buffer write"

# More rounds where the times scatter (--spread-limit, --more-rounds set them).
ROUNDS_POLICY = {"spread_limit": 0.2, "more_rounds": 3}


def spread(times):
    """(slowest - fastest) / median of a command's counted rounds."""
    middle = statistics.median(times)
    return (max(times) - min(times)) / middle if middle > 0 else 0.0


def wants_round(counted, rounds, series):
    """Whether another counted round is due: the rounds asked for, then more while any
    series of times spreads wider than the limit, up to more_rounds times as many."""
    if counted < rounds:
        return True
    if counted >= ROUNDS_POLICY["more_rounds"] * rounds:
        return False
    return any(len(times) > 1 and spread(times) > ROUNDS_POLICY["spread_limit"]
               for times in series)


def percent(value):
    return "%.0f%%" % (100 * value)


def floor_probes(build):
    """bench/floor_probes in the build, or None where this build has none."""
    path = os.path.join(build, "floor_probes")
    return path if os.access(path, os.X_OK) else None


def file_label(tool):
    """A tool's name as it may stand in a file name."""
    return "".join(c if c.isalnum() else "-" for c in tool).strip("-")


def commands(tool, source, target, build):
    env = None
    if tool == "bmpcorners":
        # Like cp and the peers, without waiting for the disk; the durable figures are
        # the durability section's.
        tool_path = os.path.join(build, "bmpcorners")
        command = [tool_path] + (["--no-sync"] if knows_no_sync(tool_path) else []) + [source, target]
    elif tool == "library":
        command = [os.path.join(build, "library_corners"), source, target]
    elif tool in VARIANTS:
        command = [VARIANTS[tool], source, target]
    elif tool == "cp":
        command = ["cp", source, target]
    elif tool == "cp --reflink=never":
        command = ["cp", "--reflink=never", source, target]
    elif tool == "read-table-write":
        command = [os.path.join(build, "floor_probes"), "table", source, target]
    elif tool == "imagemagick":
        # The policy file lifts the memory limits so that 8192 x 8192 pictures stay in RAM.
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(HERE, "imagemagick"))
        command = [CONVERT, source, "+antialias", "-fill", "black", "-draw",
                   imagemagick_draw(source), "BMP3:" + target]
    else:
        command = [PYTHON, os.path.join(HERE, "peers.py"), tool, source, target]
    return command, env


def check_output(source, target, depth, keeps_alpha, corners=True):
    """None when target holds source's pixels with the corners black, else a complaint.

    With corners=False the target must hold the source's pixels everywhere (a plain
    load and save).

    Colours are compared (alpha is not: not every tool writes it). A tool that drops
    alpha may also drop the colour of fully transparent pixels (ImageMagick does); for
    such a tool those pixels are not compared.
    """
    import numpy
    from PIL import Image

    with Image.open(source) as image:
        expected = numpy.array(image.convert("RGB"))
        # At 1, 4 and 8 bits the corners take the palette colour nearest to black (squared
        # distance, the lowest index on a tie), which is black only where the palette has it;
        # a tool that writes a palette of its own may make them black.
        corner = 0
        if image.mode == "P":
            palette = numpy.array(image.getpalette()[:3 * 2**depth], dtype=numpy.int64)
            palette = palette.reshape(-1, 3)
            corner = palette[int(numpy.argmin((palette ** 2).sum(axis=1)))]
    with Image.open(target) as image:
        actual = numpy.array(image.convert("RGB"))
    if expected.shape != actual.shape:
        return "size %s, expected %s" % (actual.shape[1::-1], expected.shape[1::-1])
    height, width = expected.shape[:2]
    compared = numpy.ones((height, width), dtype=bool)
    if depth == 32 and not keeps_alpha:
        compared = source_alpha(source, width, height) != 0
    in_corner = numpy.zeros((height, width), dtype=bool)
    for y, first, last in painted_runs(width, height) if corners else ():
        expected[y, first:last + 1] = corner
        compared[y, first:last + 1] = True
        in_corner[y, first:last + 1] = True
    if depth == 16:
        # The reader keeps five bits of every channel, green included, and tools widen
        # them to eight bits in their own ways: compare the top five.
        expected, actual = expected >> 3, actual >> 3
    black = ~numpy.any(actual, axis=2)
    differs = numpy.any(expected != actual, axis=2) & ~(in_corner & black)
    wrong = int(numpy.count_nonzero(differs & compared))
    return None if wrong == 0 else "%d pixels differ" % wrong


def source_alpha(source, width, height):
    """The fourth byte of each pixel of a bottom-up 32-bit file, top row first."""
    import numpy

    with open(source, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[10:14], "little")
    rows = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 4, offset=offset)
    return rows.reshape(height, width, 4)[::-1, :, 3]


def machine_description():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return "%s, %d cores, %.0f GiB RAM, %s" % (model, os.cpu_count(), memory, platform.platform())


def load_average():
    return "%.1f %.1f %.1f" % os.getloadavg()


def make_inputs(build, work, inputs):
    paths = []
    for depth, width, height in inputs:
        path = os.path.join(work, "in-%d-%dx%d.bmp" % (depth, width, height))
        if not os.path.exists(path):
            print("generating %s" % os.path.basename(path), flush=True)
            subprocess.run([os.path.join(build, "bmpgen"), str(depth), str(width), str(height),
                            path], check=True)
        paths.append((depth, width, height, path))
    return paths


def bench_one(depth, width, height, source, build, work, rounds, tools):
    """Times every tool on one input; returns {tool: (times, peak memory, check result)}."""
    outputs = {tool: os.path.join(work, "out-%s-%d.bmp" % (file_label(tool), depth))
               for tool in tools}
    times = {tool: [] for tool in tools}
    memory = {tool: 0 for tool in tools}
    # Round 0 warms the page cache and the tools' own files; it is not counted.
    round_number = 0
    while round_number == 0 or wants_round(round_number - 1, rounds, times.values()):
        shift = round_number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            target = outputs[tool]
            if os.path.exists(target):
                os.remove(target)  # every tool writes a new file, none truncates an old one
            command, env = commands(tool, source, target, build)
            seconds, peak = run_measured(command, env, os.path.join(work, "measure"))
            if round_number > 0:
                times[tool].append(seconds)
                memory[tool] = max(memory[tool], peak)
        round_number += 1
    checks = {}
    for tool in tools:
        if tool == "cp":
            continue
        if tool in FLOORS:
            checks[tool] = (None if same_bytes(source, outputs[tool])
                            else "differs from the input")
        else:
            checks[tool] = check_output(source, outputs[tool], depth,
                                        tool in KEEP_ALPHA or tool in VARIANTS)
        if tool != "bmpcorners" or checks[tool] is not None:
            os.remove(outputs[tool])
    return times, memory, checks, outputs["bmpcorners"]


def median_ratio(numerator, denominator):
    return statistics.median(a / b for a, b in zip(numerator, denominator))


# Durability: a durable write has the picture's data and its name on the disk when the
# tool returns. It is timed against cp followed by a flush, the --no-sync forms against
# plain cp. Every timed command starts from a disk with nothing dirty (an untimed sync
# first), so that no job pays for another's writes.
DURABLE_LARGE = (24, 8192, 8192)
DURABLE_BATCH = (24, 640, 480)


def knows_no_sync(tool):
    """Whether this bmpcorners has --no-sync (its --help names it)."""
    result = subprocess.run([tool, "--help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    return result.returncode == 0 and "--no-sync" in result.stdout


def run_steps(steps):
    """Runs the commands one after the other; returns the seconds they took together."""
    start = time.perf_counter()
    for step in steps:
        result = subprocess.run(step, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(step[:3]), result.returncode,
                                                        result.stderr.decode(errors="replace")
                                                        .strip()))
    return time.perf_counter() - start


def remove_tree(path):
    subprocess.run(["rm", "-rf", path], check=True)


def fresh_folder(path):
    remove_tree(path)
    os.makedirs(path)


def time_jobs(jobs, rounds, scratch=None, steady=False):
    """jobs: {name: (prepare, steps)}; prepare is untimed. Returns ({name: [seconds]},
    {name: peak memory in bytes}); the peaks only with scratch, a path for GNU time's
    reports, under which every step then runs.

    Round 0 warms the caches and is not counted; the order rotates from round to round.
    With steady, rounds are added while the times spread wide (wants_round).
    """
    names = list(jobs)
    times = {name: [] for name in names}
    peaks = {name: 0 for name in names}
    round_number = 0
    while round_number <= rounds or (steady and wants_round(round_number - 1, rounds,
                                                            times.values())):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            prepare, steps = jobs[name]
            prepare()
            subprocess.run(["sync"], check=True)
            if scratch is None:
                seconds = run_steps(steps)
            else:
                seconds = 0.0
                for step in steps:
                    step_seconds, peak = run_measured(step, None, scratch)
                    seconds += step_seconds
                    peaks[name] = max(peaks[name], peak)
            if round_number > 0:
                times[name].append(seconds)
        round_number += 1
    return times, peaks


def same_bytes(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        return a.read() == b.read()


def durability_jobs_large(build, work, source, no_sync):
    """The one large picture: IN OUT, durable and not, against cp with and without flush."""
    tool = os.path.join(build, "bmpcorners")
    folder = os.path.join(work, "durable-large")
    out = os.path.join(folder, "out.bmp")
    clear = lambda: fresh_folder(folder)  # noqa: E731
    jobs = {
        "bmpcorners IN OUT": (clear, [[tool, source, out]]),
        "cp IN OUT && sync": (clear, [["cp", source, out], ["sync"]]),
        "cp IN OUT, fsync OUT and its folder": (clear, [["cp", source, out],
                                                        ["sync", out, folder]]),
        "cp IN OUT": (clear, [["cp", source, out]]),
    }
    if no_sync:
        jobs["bmpcorners --no-sync IN OUT"] = (clear, [[tool, "--no-sync", source, out]])
    ratios = [("bmpcorners IN OUT", "cp IN OUT, fsync OUT and its folder"),
              ("bmpcorners IN OUT", "cp IN OUT && sync"),
              ("bmpcorners --no-sync IN OUT", "cp IN OUT")]
    return jobs, ratios, folder, [out]


def durability_jobs_batch(build, work, sources, no_sync):
    """The batch: -o DIR and -i (on a fresh copy each round) against cp of the files."""
    tool = os.path.join(build, "bmpcorners")
    folder = os.path.join(work, "durable-batch")
    names = [os.path.basename(path) for path in sources]
    outputs = [os.path.join(folder, name) for name in names]
    clear = lambda: fresh_folder(folder)  # noqa: E731

    def fresh_copies():
        fresh_folder(folder)
        subprocess.run(["cp", "-t", folder] + sources, check=True)

    jobs = {
        "bmpcorners -o DIR": (clear, [[tool, "-o", folder] + sources]),
        "bmpcorners -i": (fresh_copies, [[tool, "-i"] + outputs]),
        "cp FILES DIR && sync": (clear, [["cp", "-t", folder] + sources, ["sync"]]),
        "cp FILES DIR, fsync each and the folder": (clear, [["cp", "-t", folder] + sources,
                                                            ["sync"] + outputs + [folder]]),
        "cp FILES DIR": (clear, [["cp", "-t", folder] + sources]),
        # -i frees the blocks of every original it replaces, as cp over existing files does
        # when it truncates them; a file system mounted with discard pays for that too.
        "cp FILES over copies && sync": (fresh_copies, [["cp", "-t", folder] + sources, ["sync"]]),
        "cp FILES over copies": (fresh_copies, [["cp", "-t", folder] + sources]),
    }
    if no_sync:
        jobs["bmpcorners --no-sync -o DIR"] = (clear, [[tool, "--no-sync", "-o", folder] + sources])
        jobs["bmpcorners --no-sync -i"] = (fresh_copies, [[tool, "--no-sync", "-i"] + outputs])
    ratios = [("bmpcorners -o DIR", "cp FILES DIR && sync"),
              ("bmpcorners -o DIR", "cp FILES DIR, fsync each and the folder"),
              ("bmpcorners -i", "cp FILES DIR && sync"),
              ("bmpcorners -i", "cp FILES over copies && sync"),
              ("bmpcorners -i", "cp FILES DIR, fsync each and the folder"),
              ("bmpcorners --no-sync -o DIR", "cp FILES DIR"),
              ("bmpcorners --no-sync -i", "cp FILES DIR"),
              ("bmpcorners --no-sync -i", "cp FILES over copies")]
    return jobs, ratios, folder, outputs


@functools.lru_cache(maxsize=None)
def file_system_of(path):
    """The type of the file system that holds path, as "ext4" or "xfs (reflink)"."""
    result = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,TARGET", "-T", path],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    fields = result.stdout.split(None, 1)
    if len(fields) != 2:
        result = subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        return result.stdout.strip() or "unknown"
    fs_type, mount_point = fields[0], fields[1].strip()
    if fs_type == "xfs":
        # Whether cp can share blocks there: xfs_info names the feature.
        info = subprocess.run(["xfs_info", mount_point], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
        if "reflink=1" in info:
            return "xfs (reflink)"
    return fs_type


def run_durability(build, work, rounds, scale, batch_count):
    """Times the durability rows; returns a list of complaints (empty when all is well)."""
    tool = os.path.join(build, "bmpcorners")
    no_sync = knows_no_sync(tool)
    depth, width, height = DURABLE_LARGE
    (_, _, _, large), = make_inputs(build, work, [(depth, max(1, width // scale),
                                                   max(1, height // scale))])
    _, sources = batch_inputs(build, work, batch_count, scale)

    # What every run of the tool must write, made once and checked pixel by pixel.
    references = {}
    for source in (large, sources[0]):
        reference = os.path.join(work, "reference-" + os.path.basename(source))
        subprocess.run([tool, source, reference], check=True)
        complaint = check_output(source, reference, 24, True)
        if complaint is not None:
            return ["bmpcorners on %s: %s" % (source, complaint)]
        references[source] = reference

    sections = [("24-bit %d x %d (%d MiB)" % (DURABLE_LARGE[1] // scale, DURABLE_LARGE[2] // scale,
                                             os.path.getsize(large) // 2**20),
                 durability_jobs_large(build, work, large, no_sync), references[large]),
                (batch_label(sources),
                 durability_jobs_batch(build, work, sources, no_sync), references[sources[0]])]
    results = []
    failures = []
    for title, (jobs, ratios, folder, outputs), reference in sections:
        print("running durability: %s" % title, flush=True)
        times, _ = time_jobs(jobs, rounds)
        remove_tree(folder)
        results.append((title, jobs, ratios, times))
    # Every tool job once more, outside the timing, each output checked against the reference.
    for title, (jobs, _, folder, outputs), reference in sections:
        for name, (prepare, steps) in jobs.items():
            if not name.startswith("bmpcorners"):
                continue
            prepare()
            run_steps(steps)
            wrong = [path for path in outputs if not same_bytes(path, reference)]
            if wrong:
                failures.append("%s, %s: %d of %d outputs differ from the reference"
                                % (title, name, len(wrong), len(outputs)))
        remove_tree(folder)

    print()
    print("Durability, median of %d interleaved rounds on %s (%s); ratios are medians of"
          % (rounds, work, file_system_of(work)))
    print("per-round ratios. Each command starts with nothing dirty (an untimed sync before it).")
    if not no_sync:
        print("This bmpcorners has no --no-sync: its --no-sync rows are skipped, and its plain")
        print("rows are whatever its writes are (durable or not).")
    print()
    file_system = file_system_of(work)
    print_table(("input", "file system", "command", "median s"),
                [(title, file_system, name, "%.3f" % statistics.median(times[name]))
                 for title, jobs, _, times in results for name in jobs])
    print()
    header = ("input", "file system", "command", "s", "against", "s", "ratio")
    lines = []
    for title, _, ratios, times in results:
        for numerator, denominator in ratios:
            if numerator not in times:
                lines.append((title, file_system, numerator, "-", denominator, "-",
                              "skipped: no --no-sync"))
                continue
            lines.append((title, file_system, numerator,
                          "%.3f" % statistics.median(times[numerator]), denominator,
                          "%.3f" % statistics.median(times[denominator]),
                          "%.2f" % median_ratio(times[numerator], times[denominator])))
    print_table(header, lines)
    MARKDOWN.append(("Durable writes, seconds (ratios are medians of per-round ratios)", header,
                     lines))
    return failures


def input_label(depth, width, height, path):
    return "%d-bit %d x %d (%d MiB)" % (depth, width, height, os.path.getsize(path) // 2**20)


def stored_bytes_pass_through(path, depth):
    """Whether the job keeps every stored pixel byte outside the corners as it is.

    So it is at 24 and 32 bits, and at 1, 4 and 8 bits when the colour table holds
    2^depth distinct colours: then each index maps to itself. A table with repeated
    colours sends every index through the file's map, and 16-bit pixels are widened and
    narrowed again.
    """
    if depth in (24, 32):
        return True
    if depth not in (1, 4, 8):
        return False
    with open(path, "rb") as f:
        header = f.read(54)
        info_size = int.from_bytes(header[14:18], "little")
        if info_size < 40:
            return False
        used = int.from_bytes(header[46:50], "little") or 2**depth
        if used != 2**depth:
            return False
        f.seek(14 + info_size)
        table = f.read(4 * used)
    return len({table[i:i + 3] for i in range(0, len(table), 4)}) == used


# bmpcorners --no-sync against cp on the same file system, at every depth: whether the
# stored bytes pass through or change, the job may cost no more than a copy.
CORNER_CP_TARGET = 1.0


def run_corners(args, inputs, tools):
    """The corner job table; returns a list of complaints about wrong outputs."""
    sources = make_inputs(args.build, args.work, inputs)
    file_system = file_system_of(args.work)

    rows = []
    failures = []
    for depth, width, height, source in sources:
        print("running %d-bit %d x %d" % (depth, width, height), flush=True)
        times, memory, checks, _ = bench_one(depth, width, height, source, args.build, args.work,
                                             args.rounds, tools)
        peers = [tool for tool in tools if tool in PEERS]
        fastest = min(peers, key=lambda t: statistics.median(times[t])) if peers else None
        label = input_label(depth, width, height, source)
        target = CORNER_CP_TARGET
        for tool in tools:
            check = checks.get(tool)
            rows.append({
                "input": label,
                "depth": depth,
                "target": target,
                "bytes": "kept" if stored_bytes_pass_through(source, depth) else "changed",
                "tool": tool,
                "median": statistics.median(times[tool]),
                "spread": spread(times[tool]),
                "rounds": len(times[tool]),
                "memory": memory[tool],
                "cp": median_ratio(times[tool], times["cp"]),
                "floor": (median_ratio(times[tool], times["read-table-write"])
                          if "read-table-write" in times else None),
                "peer": median_ratio(times[tool], times[fastest]) if fastest else None,
                "check": "n/a" if tool == "cp" else ("ok" if check is None else check),
            })
            if check is not None and tool != "cp":
                failures.append("%s at %d bits: %s" % (tool, depth, check))
        ours = rows[-len(tools)]
        if fastest:
            ours["fastest"] = fastest

    print()
    print("Corner job on %s (%s), median of at least %d interleaved rounds (more where the"
          % (args.work, file_system, args.rounds))
    print("spread, (slowest - fastest) / median, passed %s); ratios are medians of per-round"
          % percent(ROUNDS_POLICY["spread_limit"]))
    print("ratios. Load average at the end: %s" % load_average())
    print()
    print_table(("input", "file system", "tool", "median s", "spread", "rounds", "peak MiB",
                 "x cp", "x read-table-write", "x fastest peer", "output"),
                [(row["input"], file_system, row["tool"], "%.3f" % row["median"],
                  percent(row["spread"]), str(row["rounds"]),
                  "%.0f" % (row["memory"] / 2**20), "%.2f" % row["cp"],
                  "%.2f" % row["floor"] if row["floor"] is not None else "-",
                  "%.2f" % row["peer"] if row["peer"] is not None else "-", row["check"])
                 for row in rows])
    print()
    print("Targets for bmpcorners --no-sync: at most %.1f x the time of cp on the same file"
          % CORNER_CP_TARGET)
    print("system at every depth, whether the stored bytes pass through or change; peak")
    print("memory at most %d MiB. The library" % PEAK_MEMORY_TARGET_MIB)
    print("path (Load, MaskCorners, Save) must not get slower: hold it against an older build")
    print("with --also.")
    for row in rows:
        if row["tool"] != "bmpcorners":
            continue
        parts = ["%.2f x cp on %s (target %.1f, %s)" % (row["cp"], file_system, row["target"],
                                                        VERDICT[row["cp"] <= row["target"]])]
        if row["floor"] is not None:
            parts.append("%.2f x read-table-write" % row["floor"])
        if row.get("fastest"):
            parts.append("%.2f x as fast as %s" % (1 / row["peer"], row["fastest"]))
        peak = row["memory"] / 2**20
        parts.append("peak memory %.1f MiB (%s)" % (peak, VERDICT[peak <= PEAK_MEMORY_TARGET_MIB]))
        print("%s: %s" % (row["input"], "; ".join(parts)))

    # The README's form: one line per input, the tools side by side.
    header = ["input", "stored bytes", "file system"] + tools + ["bmpcorners ÷ cp", "target",
                                                 "bmpcorners peak memory", "widest spread"]
    by_input = {}
    for row in rows:
        by_input.setdefault(row["input"], {})[row["tool"]] = row
    lines = []
    for label, entries in by_input.items():
        ours = entries["bmpcorners"]
        lines.append([label, ours["bytes"], file_system] +
                     ["%.3f" % entries[tool]["median"] for tool in tools] +
                     ["%.2f" % ours["cp"], "≤ %.1f (%s)" % (ours["target"],
                                                           VERDICT[ours["cp"] <= ours["target"]]),
                      "%.1f MiB" % (ours["memory"] / 2**20),
                      percent(max(entry["spread"] for entry in entries.values()))])
    MARKDOWN.append(("Corner job, seconds (bmpcorners with --no-sync, library without flush)",
                     header, lines))
    return failures


# The corner job on a loop-mounted XFS made with reflink, where cp shares the source's
# blocks instead of copying them (coreutils' cp does reflink=auto).
XFS_TARGETS = {24: (3, 2)}  # depth: (job ÷ cp, durable job ÷ (cp && sync))


def command_output(command):
    """(exit status, first line of what the command said on stderr or stdout)."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    said = (result.stderr.strip() or result.stdout.strip()).splitlines()
    return result.returncode, said[0] if said else ""


def unmount_if_mounted(mount_point):
    if subprocess.run(["mountpoint", "-q", mount_point]).returncode == 0:
        if subprocess.run(["umount", mount_point]).returncode != 0:
            subprocess.run(["umount", "-l", mount_point])  # busy: detach it all the same


@contextlib.contextmanager
def loop_mounted_xfs(work, size):
    """Yields (mount point, None), or (None, why not) when no XFS could be mounted.

    The image file and its mount point live under work; both are gone afterwards, also
    when the block inside the with statement fails.
    """
    image = os.path.join(work, "xfs.img")
    mount_point = os.path.join(work, "xfs")
    if os.geteuid() != 0:
        yield None, "not root (mounting a loop device needs root)"
        return
    if shutil.which("mkfs.xfs") is None:
        yield None, "mkfs.xfs not found (bench/install-deps installs xfsprogs)"
        return
    unmount_if_mounted(mount_point)  # left by a run that was killed
    try:
        with open(image, "wb") as f:
            f.truncate(size)
        steps = [(["mkfs.xfs", "-q", "-f", "-m", "reflink=1", image], "mkfs.xfs"),
                 (["mount", "-o", "loop", image, mount_point], "mount")]
        os.makedirs(mount_point, exist_ok=True)
        for command, name in steps:
            status, said = command_output(command)
            if status != 0:
                yield None, "%s failed (%d): %s" % (name, status, said)
                return
        yield mount_point, None
    finally:
        unmount_if_mounted(mount_point)
        if os.path.isdir(mount_point):
            os.rmdir(mount_point)
        if os.path.exists(image):
            os.remove(image)


def remove_if_present(path):
    if os.path.exists(path):
        os.remove(path)


def run_xfs(args, inputs):
    """The corner job on XFS with reflink; returns a list of complaints."""
    sources = make_inputs(args.build, args.work, inputs)
    tool = os.path.join(args.build, "bmpcorners")
    no_sync = knows_no_sync(tool)
    probes = floor_probes(args.build)
    largest = max(os.path.getsize(path) for _, _, _, path in sources)
    # The inputs, six outputs of the largest (the cp ones share blocks, but room is
    # cheap in a sparse image) and XFS's own log and metadata.
    size = sum(os.path.getsize(path) for _, _, _, path in sources) + 6 * largest + 2**29
    failures = []
    with loop_mounted_xfs(args.work, size) as (mount_point, why_not):
        if mount_point is None:
            print("\nxfs rows skipped: %s" % why_not, flush=True)
            MARKDOWN.append(("Corner job on XFS: skipped, %s" % why_not, None, None))
            return failures
        file_system = file_system_of(mount_point)
        results = []
        for depth, width, height, original in sources:
            print("running %d-bit %d x %d on %s" % (depth, width, height, file_system), flush=True)
            source = os.path.join(mount_point, os.path.basename(original))
            shutil.copyfile(original, source)
            out = {name: os.path.join(mount_point, "out-%s.bmp" % name)
                   for name in ("cp", "cp-sync", "copy", "table", "no-sync", "durable")}
            # Each command writes a new file: its output of the round before is removed first.
            remover = {name: functools.partial(remove_if_present, path)
                       for name, path in out.items()}
            jobs = {
                "cp": (remover["cp"], [["cp", source, out["cp"]]]),
                "cp && sync": (remover["cp-sync"], [["cp", source, out["cp-sync"]], ["sync"]]),
                # What a copy of every byte costs on this file system, for comparison.
                "cp --reflink=never": (remover["copy"], [["cp", "--reflink=never", source,
                                                          out["copy"]]]),
                "bmpcorners": (remover["durable"], [[tool, source, out["durable"]]]),
            }
            if probes:
                # The plainest streaming job: what reading, mapping and writing every byte
                # through the process costs here.
                jobs["read-table-write"] = (remover["table"], [[probes, "table", source,
                                                                out["table"]]])
            if no_sync:
                jobs["bmpcorners --no-sync"] = (remover["no-sync"],
                                                [[tool, "--no-sync", source, out["no-sync"]]])
            times, peaks = time_jobs(jobs, args.rounds, os.path.join(args.work, "measure"),
                                     steady=True)
            for name, path in (("cp --reflink=never", out["copy"]),
                               ("read-table-write", out["table"])):
                if name in jobs and not same_bytes(original, path):
                    failures.append("%s on %s at %d bits: differs from the input"
                                    % (name, file_system, depth))
            for name in ("bmpcorners", "bmpcorners --no-sync"):
                if name not in jobs:
                    continue
                target = out["durable" if name == "bmpcorners" else "no-sync"]
                complaint = check_output(original, target, depth, True)
                if complaint is not None:
                    failures.append("%s on %s at %d bits: %s" % (name, file_system, depth,
                                                                 complaint))
            for path in list(out.values()) + [source]:
                remove_if_present(path)
            results.append((input_label(depth, width, height, original), depth, times, peaks))

    print()
    print("Corner job on a loop-mounted %s (an image file on %s), median of at least %d"
          % (file_system, file_system_of(args.work), args.rounds))
    print("interleaved rounds (more where the spread, (slowest - fastest) / median, passed %s),"
          % percent(ROUNDS_POLICY["spread_limit"]))
    print("each command started with nothing dirty (an untimed sync first); ratios are")
    print("medians of per-round ratios.")
    if not no_sync:
        print("This bmpcorners has no --no-sync: its --no-sync rows are skipped.")
    print()
    rows = []
    for label, _, times, peaks in results:
        for name in times:
            rows.append((label, file_system, name, "%.3f" % statistics.median(times[name]),
                         percent(spread(times[name])), str(len(times[name])),
                         "%.1f" % (peaks[name] / 2**20)))
    print_table(("input", "file system", "command", "median s", "spread", "rounds", "peak MiB"),
                rows)
    print()
    names = ("cp", "cp && sync", "cp --reflink=never", "read-table-write", "bmpcorners --no-sync",
             "bmpcorners")
    header = (["input", "file system"] + list(names) +
              ["--no-sync ÷ cp", "--no-sync ÷ read-table-write", "durable ÷ (cp && sync)",
               "bmpcorners peak memory", "widest spread"])
    lines = []
    for label, depth, times, peaks in results:
        job, durable = XFS_TARGETS.get(depth, (None, None))

        def ratio(numerator, denominator, target):
            if numerator not in times:
                return "skipped: no --no-sync"
            if denominator not in times:
                return "-"
            value = median_ratio(times[numerator], times[denominator])
            if target is None:
                return "%.2f" % value
            return "%.2f (≤ %g, %s)" % (value, target, VERDICT[value <= target])

        peak = max(peaks[name] for name in times if name.startswith("bmpcorners")) / 2**20
        lines.append([label, file_system] +
                     ["%.3f" % statistics.median(times[name]) if name in times else "-"
                      for name in names] +
                     [ratio("bmpcorners --no-sync", "cp", job),
                      ratio("bmpcorners --no-sync", "read-table-write", None),
                      ratio("bmpcorners", "cp && sync", durable),
                      "%.1f MiB (%s)" % (peak, VERDICT[peak <= PEAK_MEMORY_TARGET_MIB]),
                      percent(max(spread(series) for series in times.values()))])
    print_table(header, lines)
    print()
    print("Targets at 24 bits: --no-sync at most 3 x cp, durable at most 2 x (cp && sync);")
    print("peak memory at most %d MiB." % PEAK_MEMORY_TARGET_MIB)
    MARKDOWN.append(("Corner job on XFS, seconds", header, lines))
    return failures


# Load and Save of the library against the peers, each call timed inside its process.
LIBRARY_TOOLS = ("library", "stb_image", "opencv", "pillow")
LIBRARY_TARGETS = {"load": 0.5, "save": 0.8}  # ours ÷ the fastest peer


def load_save_command(tool, source, target, build):
    if tool == "library":
        return [os.path.join(build, "library_load_save"), source, target]
    if tool == "stb_image":
        return [os.path.join(build, "stb_load_save"), source, target]
    return [PYTHON, os.path.join(HERE, "peers.py"), "load-save", tool, source, target]


def run_load_save(command):
    """Runs a load-save program; returns its (load seconds, save seconds)."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command[:4]), result.returncode,
                                                    result.stderr.strip()))
    load_ms, save_ms = (float(field) for field in result.stdout.split())
    return load_ms / 1000, save_ms / 1000


def run_save_floor(probes, source, target):
    """Writes source's bytes, read beforehand, to the new file target; returns the seconds
    the write took, timed inside the process as Save is."""
    result = subprocess.run([probes, "write", source, target], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError("floor_probes write failed (%d): %s" % (result.returncode,
                                                                   result.stderr.strip()))
    return float(result.stdout) / 1000


def run_library(args, inputs):
    """Load and Save against stb_image, OpenCV and Pillow; returns a list of complaints."""
    sources = make_inputs(args.build, args.work, inputs)
    file_system = file_system_of(args.work)
    probes = floor_probes(args.build)
    runners = list(LIBRARY_TOOLS) + ([SAVE_FLOOR] if probes else [])
    failures = []
    results = []
    for depth, width, height, source in sources:
        print("running Load and Save, %d-bit %d x %d" % (depth, width, height), flush=True)
        outputs = {tool: os.path.join(args.work, "saved-%s-%d.bmp" % (file_label(tool), depth))
                   for tool in runners}
        times = {(tool, step): [] for tool in LIBRARY_TOOLS for step in ("load", "save")}
        if probes:
            times[SAVE_FLOOR, "save"] = []
        # Round 0 brings the input into the page cache and is not counted.
        round_number = 0
        while round_number == 0 or wants_round(round_number - 1, args.rounds, times.values()):
            shift = round_number % len(runners)
            for tool in runners[shift:] + runners[:shift]:
                remove_if_present(outputs[tool])
                if tool == SAVE_FLOOR:
                    load, save = None, run_save_floor(probes, source, outputs[tool])
                else:
                    load, save = run_load_save(load_save_command(tool, source, outputs[tool],
                                                                 args.build))
                if round_number > 0:
                    if load is not None:
                        times[tool, "load"].append(load)
                    times[tool, "save"].append(save)
            round_number += 1
        checks = {}
        for tool in LIBRARY_TOOLS:
            checks[tool] = check_output(source, outputs[tool], depth, True, corners=False)
            if checks[tool] is not None:
                failures.append("%s saved %d bits: %s" % (tool, depth, checks[tool]))
            remove_if_present(outputs[tool])
        if probes:
            if not same_bytes(source, outputs[SAVE_FLOOR]):
                failures.append("%s at %d bits: differs from the input" % (SAVE_FLOOR, depth))
            remove_if_present(outputs[SAVE_FLOOR])
        results.append((input_label(depth, width, height, source), times, checks))

    print()
    print("Load and Save on %s (%s), the file in the page cache, each call timed inside its"
          % (args.work, file_system))
    print("process; median of at least %d interleaved rounds (more where the spread,"
          % args.rounds)
    print("(slowest - fastest) / median, passed %s), ms. The library's Save does not flush"
          % percent(ROUNDS_POLICY["spread_limit"]))
    print("(Durability::NoSync), as the peers do not; ratios are medians of per-round ratios")
    print("to the peer with the lowest median. %s: the input's bytes, read beforehand, written"
          % SAVE_FLOOR)
    print("to a new file (Save's floor).")
    print()
    peers = LIBRARY_TOOLS[1:]
    header = (["picture", "file system", "call"] + list(LIBRARY_TOOLS) + [SAVE_FLOOR] +
              ["library ÷ fastest peer", "target", "library ÷ %s" % SAVE_FLOOR, "widest spread",
               "rounds"])
    lines = []
    for label, times, checks in results:
        for step in ("load", "save"):
            fastest = min(peers, key=lambda tool: statistics.median(times[tool, step]))
            ratio = median_ratio(times["library", step], times[fastest, step])
            target = LIBRARY_TARGETS[step]
            floor = times.get((SAVE_FLOOR, step))
            series = [times[tool, step] for tool in LIBRARY_TOOLS] + ([floor] if floor else [])
            lines.append([label, file_system, step.capitalize()] +
                         ["%.1f" % (1000 * statistics.median(times[tool, step]))
                          for tool in LIBRARY_TOOLS] +
                         ["%.1f" % (1000 * statistics.median(floor)) if floor else "-"] +
                         ["%.2f (%s)" % (ratio, fastest),
                          "≤ %.1f (%s)" % (target, VERDICT[ratio <= target]),
                          "%.2f" % median_ratio(times["library", step], floor) if floor else "-",
                          percent(max(spread(values) for values in series)),
                          str(len(times["library", step]))])
    print_table(header, lines)
    print()
    for label, _, checks in results:
        print("%s, saved pixels equal the input's: %s" % (
            label, ", ".join("%s %s" % (tool, "ok" if checks[tool] is None else checks[tool])
                             for tool in LIBRARY_TOOLS)))
    MARKDOWN.append(("Load and Save, ms (the library's Save with Durability::NoSync)", header,
                     lines))
    return failures


# The Python module against the tool and against the arrays of OpenCV and Pillow; the
# Dask example against the tool's own threads; the row stream's memory from Python.
PYTHON_CALLS = os.path.join(HERE, "python_calls.py")
DASK_EXAMPLE = os.path.join(HERE, "..", "examples", "dask_batch.py")
PYTHON_TARGETS = {"opencv": 0.6, "pillow": 0.3, "mask": 1.1, "many": 1.2, "dask": 1.5}
PYTHON_INVERT = (24, 16384, 16384)
PYTHON_INVERT_PEAK_MIB = 64


def measured_call(command, scratch):
    """Runs a python_calls.py command; returns (process seconds, call seconds, peak bytes)."""
    report = scratch + ".rss"
    start = time.perf_counter()
    result = subprocess.run([TIME, "-f", "%M", "-o", report] + command, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command[:4]), result.returncode,
                                                    result.stderr.strip()))
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(report)
    return seconds, float(result.stdout.split()[-1]) / 1000, peak_kib * 1024


def batch_inputs(build, work, count, scale):
    """The durability section's batch: count copies of one 24-bit 640 x 480 picture."""
    depth, width, height = DURABLE_BATCH
    width, height = max(1, width // scale), max(1, height // scale)
    folder = os.path.join(work, "batch-in-%dx%d" % (width, height))
    sources = [os.path.join(folder, "pic%04d.bmp" % i) for i in range(count)]
    if not all(os.path.exists(path) for path in sources):
        print("generating %d pictures of %d x %d" % (count, width, height), flush=True)
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(build, "bmpgen"), str(depth), str(width), str(height),
                        sources[0]], check=True)
        for path in sources[1:]:
            if not os.path.exists(path):
                shutil.copyfile(sources[0], path)
    return folder, sources


def batch_label(sources):
    """The batch's row label: how many pictures, their size, and the bytes in all."""
    with open(sources[0], "rb") as f:
        header = f.read(26)
    width = int.from_bytes(header[18:22], "little", signed=True)
    height = int.from_bytes(header[22:26], "little", signed=True)
    return "%d pictures, 24-bit %d x %d (%d MiB in all)" % (
        len(sources), width, abs(height), len(sources) * os.path.getsize(sources[0]) // 2**20)


def run_python(args):
    """The Python rows; returns a list of complaints."""
    package = os.path.join(os.path.abspath(args.build), "python")
    if not os.path.isdir(os.path.join(package, "vantrel_bmp")):
        print("\npython rows skipped: no vantrel_bmp in %s" % package, flush=True)
        MARKDOWN.append(("Python: skipped, the module was not built", None, None))
        return []
    os.environ["PYTHONPATH"] = package  # every process below, time_jobs' too
    scratch = os.path.join(args.work, "measure")
    tool = os.path.join(args.build, "bmpcorners")
    failures = []
    lines = []

    # A picture as a NumPy array.
    (_, width, height, large), = make_inputs(args.build, args.work,
                                            [(24, 8192 // args.scale, 8192 // args.scale)])
    print("running Python: arrays of %d x %d" % (width, height), flush=True)
    array_tools = ("vantrel", "opencv", "pillow")
    times = {name: [] for name in array_tools}
    for round_number in range(args.rounds + 1):
        shift = round_number % len(array_tools)
        for name in array_tools[shift:] + array_tools[:shift]:
            _, call, _ = measured_call([PYTHON, PYTHON_CALLS, "array", name, large], scratch)
            if round_number > 0:
                times[name].append(call)
    for peer, label in (("opencv", "cv2.imread"), ("pillow", "numpy.asarray(PIL.Image.open)")):
        ratio = median_ratio(times["vantrel"], times[peer])
        target = PYTHON_TARGETS[peer]
        lines.append(["numpy.asarray(vantrel_bmp.load(p)), 24-bit %d x %d" % (width, height),
                      "%.1f ms" % (1000 * statistics.median(times["vantrel"])),
                      "%s %.1f ms" % (label, 1000 * statistics.median(times[peer])),
                      "%.2f" % ratio, "≤ %g (%s)" % (target, VERDICT[ratio <= target])])

    # One file: the call, and the whole Python process, against the tool's process.
    print("running Python: mask_corners", flush=True)
    out = os.path.join(args.work, "python-mask.bmp")
    reference = os.path.join(args.work, "python-mask-tool.bmp")
    calls, processes, tools = [], [], []
    for round_number in range(args.rounds + 1):
        for path in (out, reference):
            remove_if_present(path)
        process, call, _ = measured_call([PYTHON, PYTHON_CALLS, "mask", large, out], scratch)
        seconds, _ = run_measured([tool, "--no-sync", large, reference], None, scratch)
        if round_number > 0:
            calls.append(call)
            processes.append(process)
            tools.append(seconds)
    if not same_bytes(out, reference):
        failures.append("mask_corners wrote other bytes than bmpcorners")
    for path in (out, reference):
        remove_if_present(path)
    for label, measured in (("the call", calls), ("the python3 process", processes)):
        ratio = median_ratio(measured, tools)
        lines.append(["mask_corners, 24-bit %d x %d, not flushed: %s" % (width, height, label),
                      "%.1f ms" % (1000 * statistics.median(measured)),
                      "bmpcorners --no-sync %.1f ms" % (1000 * statistics.median(tools)),
                      "%.2f" % ratio,
                      "≤ %g (%s)" % (PYTHON_TARGETS["mask"], VERDICT[ratio <= PYTHON_TARGETS["mask"]])])

    # Many files, durable: one process each, against the tool's threads.
    folder, sources = batch_inputs(args.build, args.work, args.batch, args.scale)
    listing = os.path.join(args.work, "python-batch.txt")
    with open(listing, "w") as f:
        f.write("\n".join(sources))
    target = os.path.join(args.work, "python-batch-out")
    clear = lambda: fresh_folder(target)  # noqa: E731
    jobs = {
        "mask_corners_many": (clear, [[PYTHON, PYTHON_CALLS, "mask-many", listing, target]]),
        "bmpcorners -o DIR": (clear, [[tool, "-o", target] + sources]),
        "dask_batch.py --workers 2": (clear, [[PYTHON, DASK_EXAMPLE, folder, target,
                                               "--workers", "2"]]),
        "bmpcorners -j 2 -o DIR": (clear, [[tool, "-j", "2", "-o", target] + sources]),
    }
    print("running Python: %d pictures, mask_corners_many and the Dask example" % len(sources),
          flush=True)
    times, _ = time_jobs(jobs, args.durability_rounds)
    remove_tree(target)
    # The Dask example once more for its own figure: the batch on a cluster that is up
    # (what a real cluster's user waits for), which it prints.
    on_cluster = []
    for _ in range(args.durability_rounds):
        clear()
        subprocess.run(["sync"], check=True)
        said = subprocess.run(jobs["dask_batch.py --workers 2"][1][0], stdout=subprocess.PIPE,
                              check=True, text=True).stdout
        on_cluster.append(float(said.split(" done in ")[1].split()[0]))
    remove_tree(target)
    for ours, theirs, key in (("mask_corners_many", "bmpcorners -o DIR", "many"),
                              ("dask_batch.py --workers 2", "bmpcorners -j 2 -o DIR", "dask")):
        ratio = median_ratio(times[ours], times[theirs])
        lines.append(["%s, %d pictures, durable (whole process)" % (ours, len(sources)),
                      "%.2f s" % statistics.median(times[ours]),
                      "%s %.2f s" % (theirs, statistics.median(times[theirs])), "%.2f" % ratio,
                      "≤ %g (%s)" % (PYTHON_TARGETS[key], VERDICT[ratio <= PYTHON_TARGETS[key]])])
    tool_median = statistics.median(times["bmpcorners -j 2 -o DIR"])
    ratio = statistics.median(on_cluster) / tool_median
    lines.append(["dask_batch.py --workers 2, %d pictures, durable, on the cluster once up"
                  % len(sources), "%.2f s" % statistics.median(on_cluster),
                  "bmpcorners -j 2 -o DIR %.2f s" % tool_median, "%.2f (of medians)" % ratio,
                  "≤ %g (%s)" % (PYTHON_TARGETS["dask"], VERDICT[ratio <= PYTHON_TARGETS["dask"]])])

    # A picture inverted through the row stream.
    depth, width, height = PYTHON_INVERT
    (_, width, height, huge), = make_inputs(args.build, args.work,
                                           [(depth, width // args.scale, height // args.scale)])
    print("running Python: read_rows and RowWriter on %d x %d" % (width, height), flush=True)
    inverted = os.path.join(args.work, "python-inverted.bmp")
    peak = 0
    calls = []
    for round_number in range(min(args.rounds, 3)):
        remove_if_present(inverted)
        _, call, used = measured_call([PYTHON, PYTHON_CALLS, "invert", huge, inverted], scratch)
        calls.append(call)
        peak = max(peak, used)
    remove_if_present(inverted)
    lines.append(["read_rows and RowWriter invert 24-bit %d x %d (%d MiB), not flushed"
                  % (width, height, os.path.getsize(huge) // 2**20),
                  "%.2f s, peak %.1f MiB" % (statistics.median(calls), peak / 2**20), "-", "-",
                  "peak ≤ %d MiB (%s)" % (PYTHON_INVERT_PEAK_MIB,
                                          VERDICT[peak <= PYTHON_INVERT_PEAK_MIB << 20])])

    print()
    print("Python (vantrel_bmp from %s, %s): calls timed inside their process, the file in the"
          % (package, sys.version.split()[0]))
    print("page cache; the batches as whole processes (the Dask one with its cluster's start),")
    print("each from a disk with nothing dirty; medians, ratios are medians of per-round ratios.")
    print()
    header = ["what", "vantrel_bmp", "compared with", "ratio", "target"]
    print_table(header, lines)
    MARKDOWN.append(("Python", header, lines))
    return failures


SECTIONS = ("corners", "xfs", "library", "durability", "filesystems", "rle", "python")


# ImageMagick's default form of a palette picture: BMP: writes it RLE8-compressed, with a
# V5 header. The module refuses it; the tool reads it and writes it uncompressed.
RLE_INPUT = (8192, 8192)
RLE_TOOLS = ("bmpcorners", "pillow", "imagemagick")


def make_rle_input(work, width, height):
    path = os.path.join(work, "in-rle8-%dx%d.bmp" % (width, height))
    if not os.path.exists(path):
        print("generating %s" % os.path.basename(path), flush=True)
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(HERE, "imagemagick"))
        subprocess.run([CONVERT, "-size", "%dx%d" % (width, height), "gradient:red-blue",
                        "-colors", "256", "-type", "Palette", "BMP:" + path], check=True, env=env)
        with open(path, "rb") as f:
            head = f.read(34)
        if int.from_bytes(head[30:34], "little") != 1:
            raise RuntimeError("ImageMagick did not write %s with RLE8" % path)
    return path


def run_rle(args):
    """The corner job on an RLE8 picture, against Pillow and ImageMagick doing the same."""
    width, height = (max(1, side // args.scale) for side in RLE_INPUT)
    source = make_rle_input(args.work, width, height)
    tools = [tool for tool in RLE_TOOLS if tool == "bmpcorners" or not args.no_peers]
    print("running RLE8 %d x %d" % (width, height), flush=True)
    times, memory, checks, _ = bench_one(8, width, height, source, args.build, args.work,
                                         args.rounds, tools)
    label = "RLE8 %d x %d (%.1f MiB)" % (width, height, os.path.getsize(source) / 2**20)
    print()
    print("Corner job on ImageMagick's RLE8 palette picture, median of %d rounds:" % args.rounds)
    print()
    rows = [(label, tool, "%.3f" % statistics.median(times[tool]),
             "%.0f" % (memory[tool] / 2**20), checks[tool] or "ok") for tool in tools]
    print_table(("input", "tool", "median s", "peak MiB", "output"), rows)
    MARKDOWN.append(("Corner job on an RLE8 picture, seconds",
                     ["input"] + tools + ["bmpcorners peak memory"],
                     [[label] + ["%.3f" % statistics.median(times[tool]) for tool in tools] +
                      ["%.1f MiB" % (memory["bmpcorners"] / 2**20)]]))
    return ["%s on RLE8: %s" % (tool, check) for tool, check in checks.items() if check]


def chosen_inputs(depths, scale):
    """The entries of INPUTS with the given depths ("24,32"), in that order, scaled down."""
    wanted = [int(depth) for depth in depths.split(",")]
    inputs = [(depth, max(1, width // scale), max(1, height // scale))
              for depth, width, height in INPUTS if depth in wanted]
    inputs.sort(key=lambda entry: wanted.index(entry[0]))
    return inputs


# Copies each file into the folder (argv[1]) and fsyncs it before the next, then the
# folder: what a careful tool that flushes file by file pays, with no process per file.
COPY_AND_FSYNC_EACH = """
import os, shutil, sys
folder = sys.argv[1]
for source in sys.argv[2:]:
    target = os.path.join(folder, os.path.basename(source))
    shutil.copyfile(source, target)
    descriptor = os.open(target, os.O_RDONLY)
    os.fsync(descriptor)
    os.close(descriptor)
descriptor = os.open(folder, os.O_RDONLY)
os.fsync(descriptor)
os.close(descriptor)
"""

# The targets of the durable batch by file-system class: at most this times the peer.
FILE_SYSTEM_TARGETS = {"ext4": 1.3, "fuse": 0.5}


@contextlib.contextmanager
def loop_mounted_ext4_with_fuse(build, work, size):
    """Yields (ext4 folder, FUSE folder over it, None), or (None, None, why not)."""
    image = os.path.join(work, "ext4.img")
    ext4 = os.path.join(work, "ext4")
    fuse = os.path.join(work, "fuse")
    server = os.path.join(build, "passthrough_server")
    if os.geteuid() != 0:
        yield None, None, "not root (mounting a loop device needs root)"
        return
    if not os.access(server, os.X_OK):
        yield None, None, "%s was not built (libfuse3-dev; bench/install-deps)" % server
        return
    if not os.path.exists("/dev/fuse"):
        yield None, None, "no /dev/fuse on this machine"
        return
    unmount_if_mounted(fuse)
    unmount_if_mounted(ext4)
    process = None
    try:
        with open(image, "wb") as f:
            f.truncate(size)
        os.makedirs(ext4, exist_ok=True)
        os.makedirs(fuse, exist_ok=True)
        for command, name in [(["mkfs.ext4", "-q", "-F", image], "mkfs.ext4"),
                              (["mount", "-o", "loop", image, ext4], "mount")]:
            status, said = command_output(command)
            if status != 0:
                yield None, None, "%s failed (%d): %s" % (name, status, said)
                return
        os.makedirs(os.path.join(ext4, "beneath"), exist_ok=True)
        process = subprocess.Popen([server, os.path.join(ext4, "beneath"), fuse, "-f"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.stat(fuse).st_dev != os.stat(work).st_dev:
                break
            time.sleep(0.05)
        else:
            yield None, None, "the FUSE server did not mount"
            return
        yield ext4, fuse, None
    finally:
        unmount_if_mounted(fuse)
        if process is not None:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        unmount_if_mounted(ext4)
        for folder in (fuse, ext4):
            if os.path.isdir(folder):
                os.rmdir(folder)
        if os.path.exists(image):
            os.remove(image)


def run_file_systems(build, work, rounds, scale, batch_count):
    """The durable batch on ext4 and through FUSE; returns a list of complaints."""
    tool = os.path.join(build, "bmpcorners")
    _, sources = batch_inputs(build, work, batch_count, scale)
    reference = os.path.join(work, "reference-" + os.path.basename(sources[0]))
    subprocess.run([tool, sources[0], reference], check=True)
    title = batch_label(sources)
    # Room for the copies, the outputs and the temporaries of a batch, and the journal.
    size = 3 * batch_count * os.path.getsize(sources[0]) + 2**30
    failures = []
    with loop_mounted_ext4_with_fuse(build, work, size) as (ext4, fuse, why_not):
        if ext4 is None:
            print("\nfilesystems rows skipped: %s" % why_not, flush=True)
            MARKDOWN.append(("Durable batch by file system: skipped, %s" % why_not, None, None))
            return failures
        classes = [
            ("ext4", os.path.join(ext4, "batch"), "cp FILES DIR && sync",
             lambda folder: [["cp", "-t", folder] + sources, ["sync"]]),
            ("fuse", os.path.join(fuse, "batch"), "cp and fsync each, one after another",
             lambda folder: [[PYTHON, "-c", COPY_AND_FSYNC_EACH, folder] + sources]),
        ]
        lines = []
        for name, folder, peer, peer_steps in classes:
            print("running filesystems: %s on %s" % (title, name), flush=True)
            clear = functools.partial(fresh_folder, folder)
            jobs = {"bmpcorners -o DIR": (clear, [[tool, "-o", folder] + sources]),
                    peer: (clear, peer_steps(folder))}
            times, _ = time_jobs(jobs, rounds)
            clear()
            run_steps(jobs["bmpcorners -o DIR"][1])
            outputs = [os.path.join(folder, os.path.basename(path)) for path in sources]
            wrong = [path for path in outputs if not same_bytes(path, reference)]
            if wrong:
                failures.append("%s on %s: %d of %d outputs differ from the reference"
                                % (title, name, len(wrong), len(outputs)))
            remove_tree(folder)
            ratio = median_ratio(times["bmpcorners -o DIR"], times[peer])
            lines.append((title, name, "bmpcorners -o DIR",
                          "%.3f" % statistics.median(times["bmpcorners -o DIR"]), peer,
                          "%.3f" % statistics.median(times[peer]), "%.2f" % ratio,
                          "%.1f (%s)" % (FILE_SYSTEM_TARGETS[name],
                                         VERDICT[ratio <= FILE_SYSTEM_TARGETS[name]])))
    print()
    header = ("input", "file system", "command", "s", "against", "s", "ratio", "target")
    print_table(header, lines)
    MARKDOWN.append(("Durable batch by file-system class, seconds (ratios are medians of "
                     "per-round ratios)", header, lines))
    return failures


def print_markdown(started, start_load, args):
    """The collected tables, with what the README says about the run they come from."""
    print()
    print("----- README tables -----")
    print()
    print("Measured on %s with `bench/run_bench.py %s` on %s; load average %s at the"
          % (started.strftime("%Y-%m-%d %H:%M"), " ".join(sys.argv[1:]), machine_description(),
             start_load))
    print("start and %s at the end; median of %d rounds%s, ratios are medians of per-round"
          % (load_average(), args.rounds,
             " (%d for durable writes)" % args.durability_rounds
             if "durability" in args.sections.split(",") else ""))
    print("ratios.")
    for heading, header, rows in MARKDOWN:
        print()
        if header is None:
            print(heading + ".")
            continue
        print(heading + ":")
        print()
        print_table(header, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/bench", help="folder with bmpcorners and bmpgen")
    parser.add_argument("--work", default="build/bench/run", help="folder for inputs and outputs")
    parser.add_argument("--rounds", type=int, default=5, help="counted rounds per input")
    parser.add_argument("--depths", default="24,32,8,4,1,16", help="inputs of the corners and xfs sections, by depth")
    parser.add_argument("--scale", type=int, default=1,
                        help="divide every picture's width and height by this (quick runs)")
    parser.add_argument("--no-peers", action="store_true",
                        help="bmpcorners, cp and the floors only")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another bmpcorners binary to time and check beside this build's")
    parser.add_argument("--sections", default=",".join(SECTIONS),
                        help="what to run, comma-separated: %s" % ", ".join(SECTIONS))
    parser.add_argument("--library-depths", default="24,32",
                        help="inputs of the library section (Load and Save), by depth")
    parser.add_argument("--markdown", action="store_true",
                        help="print the tables for the README's Performance section at the end")
    parser.add_argument("--durability-rounds", type=int, default=3,
                        help="counted rounds of the durability rows")
    parser.add_argument("--batch", type=int, default=2000,
                        help="pictures in the durability batch")
    parser.add_argument("--spread-limit", type=float, default=ROUNDS_POLICY["spread_limit"],
                        help="more rounds while a command's (slowest - fastest) / median "
                             "exceeds this (corners, xfs and library sections)")
    parser.add_argument("--more-rounds", type=int, default=ROUNDS_POLICY["more_rounds"],
                        help="at most this many times --rounds where the spread is wide")
    args = parser.parse_args()
    ROUNDS_POLICY["spread_limit"] = args.spread_limit
    ROUNDS_POLICY["more_rounds"] = max(1, args.more_rounds)
    sections = args.sections.split(",")
    unknown = [name for name in sections if name not in SECTIONS]
    if unknown:
        parser.error("unknown section %s (known: %s)" % (", ".join(unknown), ", ".join(SECTIONS)))
    for entry in args.also:
        name, _, path = entry.partition("=")
        VARIANTS[name] = os.path.abspath(path)

    os.makedirs(args.work, exist_ok=True)
    inputs = chosen_inputs(args.depths, args.scale)
    floors = list(FLOORS) if floor_probes(args.build) else ["cp --reflink=never"]
    tools = (["bmpcorners", "cp"] + floors + ["library"] + list(VARIANTS) +
             ([] if args.no_peers else list(PEERS)))

    started = datetime.datetime.now()
    start_load = load_average()
    print("machine: %s" % machine_description())
    print("date: %s; load average at start: %s" % (started.strftime("%Y-%m-%d %H:%M"),
                                                   start_load), flush=True)
    if floor_probes(args.build) is None:
        print("read-table-write and %s rows skipped: no floor_probes in %s (make bench-build"
              " builds it)" % (SAVE_FLOOR, args.build), flush=True)
    failures = []
    if "corners" in sections:
        failures += run_corners(args, inputs, tools)
    if "xfs" in sections:
        failures += run_xfs(args, inputs)
    if "library" in sections:
        failures += run_library(args, chosen_inputs(args.library_depths, args.scale))
    if "durability" in sections:
        failures += run_durability(args.build, args.work, args.durability_rounds, args.scale,
                                   args.batch)
    if "filesystems" in sections:
        failures += run_file_systems(args.build, args.work, args.durability_rounds, args.scale,
                                     args.batch)
    if "python" in sections:
        failures += run_python(args)
    if "rle" in sections:
        failures += run_rle(args)
    if args.markdown:
        print_markdown(started, start_load, args)
    if failures:
        print("\nWRONG OUTPUT:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
