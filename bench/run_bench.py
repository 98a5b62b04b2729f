"""The corner job against cp, Pillow, ImageMagick and OpenCV: `make bench`.

For each input (made by the project's own bmpgen) every tool runs the whole job in its
own process: load, paint the four corners, save. `bmpcorners` is the tool as users run
it (the streaming job, with --no-sync where it has it, as no peer flushes either);
`library` is bench/library_corners.cpp, the same job through the library's own path: Load
into an image, MaskCorners, Save (not flushed). The tools take turns within each round,
in an order that rotates from round to round, so that the machine's drift (other builds,
page cache, frequency) falls on all of them alike and cancels in the ratios. Ratios are
the median over rounds of the per-round ratio. Every tool's output is checked: outside the
corners its pixels must equal the input's, inside them they must be black.

A second table times durable writes: one 8192 x 8192 picture and a batch of 2,000
pictures of 640 x 480 written by bmpcorners (IN OUT, -o DIR, -i), against cp followed by
sync or by an fsync of the copies and their folder, and the --no-sync forms against plain
cp (skipped when the tool has no --no-sync). `--sections durability` runs it alone.

Run with Debian's /usr/bin/python3 (python3-pil, python3-numpy for the check).
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from corner_runs import bmp_size, painted_runs  # noqa: E402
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
    elif tool == "imagemagick":
        # The policy file lifts the memory limits so that 8192 x 8192 pictures stay in RAM.
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(HERE, "imagemagick"))
        command = [CONVERT, source, "+antialias", "-fill", "black", "-draw",
                   imagemagick_draw(source), "BMP3:" + target]
    else:
        command = [PYTHON, os.path.join(HERE, "peers.py"), tool, source, target]
    return command, env


def check_output(source, target, depth, keeps_alpha):
    """None when target holds source's pixels with the corners black, else a complaint.

    Colours are compared (alpha is not: not every tool writes it). A tool that drops
    alpha may also drop the colour of fully transparent pixels (ImageMagick does); for
    such a tool those pixels are not compared.
    """
    import numpy
    from PIL import Image

    with Image.open(source) as image:
        expected = numpy.array(image.convert("RGB"))
    with Image.open(target) as image:
        actual = numpy.array(image.convert("RGB"))
    if expected.shape != actual.shape:
        return "size %s, expected %s" % (actual.shape[1::-1], expected.shape[1::-1])
    height, width = expected.shape[:2]
    compared = numpy.ones((height, width), dtype=bool)
    if depth == 32 and not keeps_alpha:
        compared = source_alpha(source, width, height) != 0
    for y, first, last in painted_runs(width, height):
        expected[y, first:last + 1] = 0
        compared[y, first:last + 1] = True
    if depth == 16:
        # The reader keeps five bits of every channel, green included, and tools widen
        # them to eight bits in their own ways: compare the top five.
        expected, actual = expected >> 3, actual >> 3
    wrong = int(numpy.count_nonzero(numpy.any(expected != actual, axis=2) & compared))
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
    outputs = {tool: os.path.join(work, "out-%s-%d.bmp" % (tool, depth)) for tool in tools}
    times = {tool: [] for tool in tools}
    memory = {tool: 0 for tool in tools}
    # Round 0 warms the page cache and the tools' own files; it is not counted.
    for round_number in range(rounds + 1):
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
    checks = {}
    for tool in tools:
        if tool == "cp":
            continue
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


def time_jobs(jobs, rounds):
    """jobs: {name: (prepare, steps)}; prepare is untimed. Returns {name: [seconds]}.

    Round 0 warms the caches and is not counted; the order rotates from round to round.
    """
    names = list(jobs)
    times = {name: [] for name in names}
    for round_number in range(rounds + 1):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            prepare, steps = jobs[name]
            prepare()
            subprocess.run(["sync"], check=True)
            seconds = run_steps(steps)
            if round_number > 0:
                times[name].append(seconds)
    return times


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


def file_system_of(path):
    result = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], stdout=subprocess.PIPE,
                            text=True)
    return result.stdout.strip() or "unknown"


def run_durability(build, work, rounds, scale, batch_count):
    """Times the durability rows; returns a list of complaints (empty when all is well)."""
    tool = os.path.join(build, "bmpcorners")
    no_sync = knows_no_sync(tool)
    depth, width, height = DURABLE_LARGE
    (_, _, _, large), = make_inputs(build, work, [(depth, max(1, width // scale),
                                                   max(1, height // scale))])
    depth, width, height = DURABLE_BATCH
    width, height = max(1, width // scale), max(1, height // scale)
    batch_folder = os.path.join(work, "batch-in-%dx%d" % (width, height))
    sources = [os.path.join(batch_folder, "pic%04d.bmp" % i) for i in range(batch_count)]
    if not all(os.path.exists(path) for path in sources):
        print("generating %d pictures of %d x %d" % (batch_count, width, height), flush=True)
        os.makedirs(batch_folder, exist_ok=True)
        subprocess.run([os.path.join(build, "bmpgen"), str(depth), str(width), str(height),
                        sources[0]], check=True)
        for path in sources[1:]:
            if not os.path.exists(path):
                shutil.copyfile(sources[0], path)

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
                ("%d pictures, 24-bit %d x %d (%d MiB in all)" % (
                    batch_count, width, height, batch_count * os.path.getsize(sources[0]) // 2**20),
                 durability_jobs_batch(build, work, sources, no_sync), references[sources[0]])]
    results = []
    failures = []
    for title, (jobs, ratios, folder, outputs), reference in sections:
        print("running durability: %s" % title, flush=True)
        times = time_jobs(jobs, rounds)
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
    header = ("input", "command", "median s")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for title, jobs, _, times in results:
        for name in jobs:
            print("| %s | %s | %.3f |" % (title, name, statistics.median(times[name])))
    print()
    header = ("input", "ratio of", "to", "median ratio")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for title, _, ratios, times in results:
        for numerator, denominator in ratios:
            ratio = ("%.2f" % median_ratio(times[numerator], times[denominator])
                     if numerator in times else "skipped: no --no-sync")
            print("| %s | %s | %s | %s |" % (title, numerator, denominator, ratio))
    return failures


def run_corners(args, inputs, tools):
    """The corner job table; returns a list of complaints about wrong outputs."""
    sources = make_inputs(args.build, args.work, inputs)

    rows = []
    failures = []
    for depth, width, height, source in sources:
        print("running %d-bit %d x %d" % (depth, width, height), flush=True)
        times, memory, checks, _ = bench_one(depth, width, height, source, args.build, args.work,
                                             args.rounds, tools)
        peers = [tool for tool in tools if tool in PEERS]
        fastest = min(peers, key=lambda t: statistics.median(times[t])) if peers else None
        for tool in tools:
            check = checks.get(tool)
            rows.append({
                "input": "%d-bit %d x %d (%d MiB)" % (depth, width, height,
                                                     os.path.getsize(source) // 2**20),
                "tool": tool,
                "median": statistics.median(times[tool]),
                "memory": memory[tool],
                "cp": median_ratio(times[tool], times["cp"]),
                "peer": median_ratio(times[tool], times[fastest]) if fastest else None,
                "check": "n/a" if tool == "cp" else ("ok" if check is None else check),
            })
            if check is not None and tool != "cp":
                failures.append("%s at %d bits: %s" % (tool, depth, check))
        ours = rows[-len(tools)]
        if fastest:
            ours["fastest"] = fastest

    print()
    print("Corner job, median of %d interleaved rounds; ratios are medians of per-round ratios."
          % args.rounds)
    print("Load average at the end: %s" % load_average())
    print()
    header = ("input", "tool", "median s", "peak MiB", "x cp", "x fastest peer", "output")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| %s | %s | %.3f | %.0f | %.2f | %s | %s |" % (
            row["input"], row["tool"], row["median"], row["memory"] / 2**20, row["cp"],
            "%.2f" % row["peer"] if row["peer"] is not None else "-", row["check"]))
    print()
    print("Targets for bmpcorners: at most 1.3 x the time of cp at 24 and 32 bits, 2 x at 16,")
    print("8 and 4 bits, 3 x at 1 bit; peak memory at most 8 MiB. The library path (Load,")
    print("MaskCorners, Save) must not get slower: hold it against an older build with --also.")
    verdict = {True: "met", False: "missed"}
    cp_targets = {24: 1.3, 32: 1.3, 16: 2, 8: 2, 4: 2, 1: 3}
    for row in rows:
        if row["tool"] != "bmpcorners":
            continue
        depth = int(row["input"].split("-")[0])
        parts = ["%.2f x cp (%s)" % (row["cp"], verdict[row["cp"] <= cp_targets[depth]])]
        if row.get("fastest"):
            parts.append("%.2f x as fast as %s" % (1 / row["peer"], row["fastest"]))
        peak = row["memory"] / 2**20
        parts.append("peak memory %.1f MiB (%s)" % (peak, verdict[peak <= 8]))
        print("%s: %s" % (row["input"], "; ".join(parts)))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/bench", help="folder with bmpcorners and bmpgen")
    parser.add_argument("--work", default="build/bench/run", help="folder for inputs and outputs")
    parser.add_argument("--rounds", type=int, default=5, help="counted rounds per input")
    parser.add_argument("--depths", default="24,32,8,4,1,16", help="inputs to run, by depth")
    parser.add_argument("--scale", type=int, default=1,
                        help="divide every picture's width and height by this (quick runs)")
    parser.add_argument("--no-peers", action="store_true", help="bmpcorners and cp only")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another bmpcorners binary to time and check beside this build's")
    parser.add_argument("--sections", default="corners,durability",
                        help="what to run: corners (the table above), durability, or both")
    parser.add_argument("--durability-rounds", type=int, default=3,
                        help="counted rounds of the durability rows")
    parser.add_argument("--batch", type=int, default=2000,
                        help="pictures in the durability batch")
    args = parser.parse_args()
    for entry in args.also:
        name, _, path = entry.partition("=")
        VARIANTS[name] = os.path.abspath(path)

    os.makedirs(args.work, exist_ok=True)
    wanted = [int(d) for d in args.depths.split(",")]
    inputs = [(d, max(1, w // args.scale), max(1, h // args.scale))
              for d, w, h in INPUTS if d in wanted]
    inputs.sort(key=lambda entry: wanted.index(entry[0]))
    tools = (["bmpcorners", "cp", "library"] + list(VARIANTS) +
             ([] if args.no_peers else list(PEERS)))

    started = datetime.datetime.now()
    print("machine: %s" % machine_description())
    print("date: %s; load average at start: %s" % (started.strftime("%Y-%m-%d %H:%M"),
                                                   load_average()), flush=True)
    failures = []
    sections = args.sections.split(",")
    if "corners" in sections:
        failures += run_corners(args, inputs, tools)
    if "durability" in sections:
        failures += run_durability(args.build, args.work, args.durability_rounds, args.scale,
                                   args.batch)
    if failures:
        print("\nWRONG OUTPUT:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
