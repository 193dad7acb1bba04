#!/usr/bin/env python3
"""What each speed path buys: user instructions (callgrind, the program and its interpreter
together, every process they start followed) of TALMERO as it stands against the same code
with one path replaced by the plain code it stands in for, at 10,000 small files and on one
1 GiB file, with the CPU (user + system, GNU time, outside valgrind) beside them.

Each variant is a copy of the tracked files of the working tree (or of a git revision) with a
patch applied, built in Release in a temporary directory. The patches that put the plain code
in place of a kept path live in bench/plain/; a path that was taken out is measured by naming
the revisions before and after (--base REV --variant NAME=REV).

Also prints the instructions per file of each build: a run of --files files minus an empty
run, divided by --files.

Usage: speed_paths.py [--files 10000] [--lines 40] [--large-mib 1024] [--runs 5]
                      [--base REV] [--variant NAME=PATCH|REV ...] [--no-large]
With no --variant, every patch in bench/plain/ is one.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import compare  # noqa: E402  (boards, GNU time)

PROGRAMS = ("talmero", "talmero-command")


def source_tree(target, revision):
    """The tracked files of the working tree (revision None) or of a revision, into target."""
    os.makedirs(target)
    if revision is None:
        files = subprocess.run(["git", "-C", REPO, "ls-files", "-z"], check=True,
                               capture_output=True).stdout.split(b"\0")
        for name in filter(None, files):
            source = os.path.join(REPO, os.fsdecode(name))
            if os.path.isfile(source):
                os.makedirs(os.path.dirname(os.path.join(target, os.fsdecode(name))),
                            exist_ok=True)
                shutil.copy2(source, os.path.join(target, os.fsdecode(name)))
        return
    archive = subprocess.run(["git", "-C", REPO, "archive", revision], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", target], input=archive, check=True)


def build_variant(work, name, revision, patch):
    tree = os.path.join(work, re.sub(r"\W+", "-", name), "src")
    source_tree(tree, revision)
    if patch:
        subprocess.run(["patch", "-s", "-p1", "-d", tree, "-i", os.path.abspath(patch)],
                       check=True)
    build = os.path.join(tree, "..", "build")
    subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DTALMERO_TESTS=OFF", "-DTALMERO_BENCH=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", "4", "--target", *PROGRAMS], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.abspath(build)


def instructions(build, root):
    """User instructions of one run without a terminal: (program, interpreter)."""
    compare.reset_outputs(root)
    out = tempfile.mkdtemp(prefix="talmero-callgrind-")
    try:
        subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                        # valgrind's own words stay off the interpreter's output, which the
                        # program reads and shows
                        "--log-file=" + os.path.join(out, "log.%p"),
                        "--callgrind-out-file=" + os.path.join(out, "cg.%p"), "setsid",
                        os.path.join(build, "talmero"), "TALMERO.CFG"], cwd=root,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        counts = {program: 0 for program in PROGRAMS}
        for profile in glob.glob(os.path.join(out, "cg.*")):
            with open(profile, errors="replace") as text:
                head = text.read()
            command = re.search(r"^cmd:\s+(\S+)", head, re.M).group(1)
            program = os.path.basename(command)
            if program in counts:
                counts[program] += int(re.search(r"^summary:\s+(\d+)", head, re.M).group(1))
        return counts["talmero"], counts["talmero-command"]
    finally:
        shutil.rmtree(out, ignore_errors=True)


def cpu_seconds(build, root, runs):
    """The median CPU (user + system) of `runs` runs, by GNU time."""
    samples = []
    for _ in range(runs):
        compare.reset_outputs(root)
        with tempfile.NamedTemporaryFile("r", prefix="talmero-time-") as report:
            subprocess.run(compare.timed(["setsid", os.path.join(build, "talmero"),
                                          "TALMERO.CFG"], report.name),
                           cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           check=True)
            _, user, system, _ = report.read().split()
        samples.append(float(user) + float(system))
    return statistics.median(samples)


def board(work, name, files, lines, large_mib=None, shared_large=None):
    root = os.path.join(work, name)
    if large_mib is None:
        compare.make_board(root, files, lines)
    else:
        os.makedirs(os.path.join(root, "out"))
        os.makedirs(os.path.join(root, "in"))
        os.link(shared_large, os.path.join(root, "in", "LARGE.SDA"))
        with open(os.path.join(root, "TALMERO.CFG"), "wb") as cfg:
            cfg.write(b"NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n")
    return root


def measure_build(work, label, build, args, shared_large):
    """Instructions and CPU of one build on each board, each on boards of its own."""
    result = {}
    small = board(work, label + "-small", args.files, args.lines)
    empty = board(work, label + "-empty", 0, args.lines)
    result["small"] = instructions(build, small)
    result["empty"] = instructions(build, empty)
    result["small_cpu"] = cpu_seconds(build, small, args.runs)
    shutil.rmtree(small, ignore_errors=True)
    shutil.rmtree(empty, ignore_errors=True)
    if shared_large:
        large = board(work, label + "-large", 0, 0, args.large_mib, shared_large)
        result["large"] = instructions(build, large)
        result["large_cpu"] = cpu_seconds(build, large, max(1, args.runs // 2))
        shutil.rmtree(large, ignore_errors=True)
    return label, result


def share(plain, fast):
    """What the path saves, as a share of the plain run's user instructions."""
    return (sum(plain) - sum(fast)) / sum(plain) * 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--lines", type=int, default=40)
    parser.add_argument("--large-mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--base", help="the revision measured as it stands (default: the "
                                       "working tree's tracked files)")
    parser.add_argument("--variant", action="append", default=[],
                        help="NAME=PATCH (applied to the base) or NAME=REV")
    parser.add_argument("--no-large", action="store_true", help="only the small files")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    variants = []
    for entry in args.variant:
        name, _, what = entry.partition("=")
        if os.path.isfile(what):
            variants.append((name, args.base, what))
        else:
            variants.append((name, what, None))
    if not args.variant:
        for patch in sorted(glob.glob(os.path.join(HERE, "plain", "*.patch"))):
            variants.append((os.path.basename(patch)[:-len(".patch")], args.base, patch))

    work, where = compare.scratch_root()
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [("as it stands", args.base, None)] + variants
            builds = dict(zip([j[0] for j in jobs], pool.map(
                lambda job: build_variant(work, *job), jobs)))
            shared_large = None
            if not args.no_large:
                compare.make_large_board(os.path.join(work, "large-made"), args.large_mib)
                shared_large = os.path.join(work, "large-made", "in", "LARGE.SDA")
            results = dict(pool.map(lambda item: measure_build(work, item[0], item[1], args,
                                                               shared_large), builds.items()))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("Files on %s; %d files of %d lines, and one file of %d MiB\n" % (
        where, args.files, args.lines, args.large_mib))
    print("Instructions per file (%d files minus 0, divided by %d):\n" % (args.files, args.files))
    print("| build | program | interpreter | together |")
    print("|---|---:|---:|---:|")
    for label, r in results.items():
        per = [(r["small"][i] - r["empty"][i]) / args.files for i in range(2)]
        print("| %s | %.0f | %.0f | %.0f |" % (label, per[0], per[1], sum(per)))
    base = results["as it stands"]
    print("\nWhat each path saves, in %% of the plain run's user instructions (program and "
          "interpreter); CPU s (user + system), median of %d runs:\n" % args.runs)
    print("| plain in place of | %d files: plain Minstr | as it stands | saved | CPU s plain / "
          "as it stands | %d MiB: plain Minstr | as it stands | saved | CPU s plain / as it "
          "stands |" % (args.files, args.large_mib))
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label, r in results.items():
        if label == "as it stands":
            continue
        row = "| %s | %.1f | %.1f | %.1f%% | %.3f / %.3f |" % (
            label, sum(r["small"]) / 1e6, sum(base["small"]) / 1e6,
            share(r["small"], base["small"]), r["small_cpu"], base["small_cpu"])
        if "large" in r:
            row += " %.1f | %.1f | %.1f%% | %.3f / %.3f |" % (
                sum(r["large"]) / 1e6, sum(base["large"]) / 1e6,
                share(r["large"], base["large"]), r["large_cpu"], base["large_cpu"])
        print(row)


if __name__ == "__main__":
    main()
