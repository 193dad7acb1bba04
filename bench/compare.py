#!/usr/bin/env python3
"""Measures TALMERO against what an operator would use instead, and prints its goals.

First the system calls per converted file (program and interpreter together, strace -c -f),
a figure that does not depend on the machine. Then, alternating and in one invocation:
TALMERO without a terminal and under a pseudo-terminal (logging on), cp of the same files
(the floor), a shell loop calling awk once per file, and a Python script doing the whole job.
Then the time per file for 1,000 to 300,000 files (--per-file-sizes), the peak memory of the
program and of its interpreter at 200,000 files, and the program's on one large .SDA file. Last, the
cost of the flush that ends a successful run (syncfs), on the real disk under --disk (by
default the build directory's file system): tmpfs keeps nothing to flush.

Usage: compare.py [--runs 5] [--files 10000] [--lines 40] [--large-mib 1024] [--build DIR]
                  [--disk DIR] [--per-file-sizes 1000,10000,100000,300000]
       compare.py --floor [--runs 7] [--floor-files 10000,100000] [--cpu N] [--disk DIR]
"""
import argparse
import re
import os
import platform
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = b"The quick brown fox jumps over the lazy dog; 0123456789 abcd\r\n"  # 60 + CR LF
assert len(LINE) == 62

AWK_LOOP = r"""
for f in in/*.SDA; do
  b=${f##*/}
  awk 'NR == 1 { first = $0; next } NR == 2 { print; print first; next } { print }' "$f" \
    > "out/${b%.SDA}.TXT"
done
"""


def scratch_root():
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        return tempfile.mkdtemp(prefix="talmero-bench-", dir="/dev/shm"), "tmpfs (/dev/shm)"
    return tempfile.mkdtemp(prefix="talmero-bench-"), "the default temporary directory"


def make_board(root, files, lines):
    os.makedirs(os.path.join(root, "in"))
    os.makedirs(os.path.join(root, "out"))
    body = LINE * lines
    for i in range(files):
        with open(os.path.join(root, "in", "M%07d.SDA" % i), "wb") as sda:
            sda.write(body)
    with open(os.path.join(root, "TALMERO.CFG"), "wb") as cfg:
        cfg.write(b"NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n")


def make_large_board(root, mib):
    os.makedirs(os.path.join(root, "in"))
    os.makedirs(os.path.join(root, "out"))
    chunk = LINE * (1024 * 1024 // len(LINE))
    with open(os.path.join(root, "in", "LARGE.SDA"), "wb") as sda:
        written = 0
        while written < mib * 1024 * 1024:
            sda.write(chunk)
            written += len(chunk)
    with open(os.path.join(root, "TALMERO.CFG"), "wb") as cfg:
        cfg.write(b"NEWDIR in\r\nOUTDIR out\r\nLOGDIR act.log\r\n")


def reset_outputs(root):
    shutil.rmtree(os.path.join(root, "out"), ignore_errors=True)
    os.makedirs(os.path.join(root, "out"))
    for leftover in ("ACT.LOG", "act.log"):
        path = os.path.join(root, leftover)
        if os.path.exists(path):
            os.unlink(path)


# GNU time measures each command: a process forked from this interpreter would carry the
# interpreter's own peak memory into the command's figures.
TIME_FORMAT = "%e %U %S %M"  # the wall time is taken here, to the microsecond


def timed(argv, report):
    return ["/usr/bin/time", "-q", "-f", TIME_FORMAT, "-o", report] + argv


def measure(spawn):
    """Runs spawn(report) -> (pid, drain); returns wall seconds, user, system, peak KiB."""
    with tempfile.NamedTemporaryFile("r", prefix="talmero-time-") as report:
        start = time.perf_counter()
        pid, drain = spawn(report.name)
        if drain:
            drain()
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("a measured command failed (status %d)" % os.waitstatus_to_exitcode(status))
        _, user, system, peak = report.read().split()
    return wall, float(user), float(system), int(peak)


def popen(argv, cwd, new_session=False):
    def spawn(report):
        proc = subprocess.Popen(timed(argv, report), cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, start_new_session=new_session)
        return proc.pid, None
    return spawn


def under_pty(argv, cwd, sent=None):
    """Runs argv under a pseudo-terminal; counts what it sends there into sent[0]."""
    def spawn(report):
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "xterm"
            os.environ.setdefault("LC_ALL", "C.UTF-8")
            command = timed(argv, report)
            os.execv(command[0], command)

        def drain():
            try:
                while True:
                    got = os.read(master, 65536)
                    if not got:
                        break
                    if sent is not None:
                        sent[0] += len(got)
            except OSError:
                pass
            os.close(master)
        return pid, drain
    return spawn


def tools(build, root, with_awk=True):
    talmero = os.path.join(build, "talmero")
    return [
        ("TALMERO, no terminal", popen([talmero, "TALMERO.CFG"], root, new_session=True)),
        ("TALMERO, pseudo-terminal", under_pty([talmero, "TALMERO.CFG"], root)),
        ("cp -R", popen(["cp", "-R", "in/.", "out/"], root)),
    ] + ([("shell loop of awk", popen(["bash", "-c", AWK_LOOP], root))] if with_awk else []) + [
        ("Python script", popen([sys.executable, os.path.join(HERE, "convert_in_python.py"),
                                 "in", "out", "act.log"], root)),
    ]


def compare(build, root, runs, with_awk=True):
    results = {}
    entries = tools(build, root, with_awk)
    for _ in range(runs):
        for name, spawn in entries:
            reset_outputs(root)
            results.setdefault(name, []).append(measure(spawn))
    table = {}
    for name, samples in results.items():
        table[name] = (statistics.median(s[0] for s in samples),
                       statistics.median(s[1] for s in samples),
                       statistics.median(s[2] for s in samples),
                       max(s[3] for s in samples))
    return table


def print_table(table, files, lines, runs):
    base = table["TALMERO, no terminal"]
    print("\n%d files of %d lines of 60 characters, median of %d runs, alternating:\n"
          % (files, lines, runs))
    print("| tool | wall s | user s | system s | peak MiB | wall / TALMERO | CPU / TALMERO "
          "| memory / TALMERO |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, (wall, user, system, peak) in table.items():
        print("| %s | %.3f | %.3f | %.3f | %.1f | %.2f | %.2f | %.2f |" % (
            name, wall, user, system, peak / 1024, wall / base[0],
            (user + system) / (base[1] + base[2]), peak / base[3]))


def per_file_times(build, sizes, lines, runs):
    rows = []
    for files in sizes:
        root, _ = scratch_root()
        try:
            make_board(root, files, lines)
            spawn = popen([os.path.join(build, "talmero"), "TALMERO.CFG"], root, True)
            walls = []
            for _ in range(runs):
                reset_outputs(root)
                walls.append(measure(spawn)[0])
            rows.append((files, statistics.median(walls) / files * 1e6))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return rows


def large_file_memory(build, mib):
    root, _ = scratch_root()
    try:
        make_large_board(root, mib)
        wall, user, system, peak = measure(
            popen([os.path.join(build, "talmero"), "TALMERO.CFG"], root, True))
        size = os.path.getsize(os.path.join(root, "out", "LARGE.TXT"))
        return wall, peak, size
    finally:
        shutil.rmtree(root, ignore_errors=True)


def system_calls_per_file(build, files, lines):
    """strace -c -f over a whole run without a terminal: calls per converted file."""
    root, _ = scratch_root()
    try:
        make_board(root, files, lines)
        with tempfile.NamedTemporaryFile("r", prefix="talmero-strace-") as counts:
            subprocess.run(["strace", "-c", "-f", "-o", counts.name, "setsid",
                            os.path.join(build, "talmero"), "TALMERO.CFG"],
                           cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           check=True)
            total = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", counts.read(), re.M)
        return int(total.group(1)) / files
    finally:
        shutil.rmtree(root, ignore_errors=True)


def traced_syncfs_seconds(build, root):
    """One run under strace that stops at syncfs alone; the seconds spent in it."""
    with tempfile.NamedTemporaryFile("r", prefix="talmero-strace-") as trace:
        subprocess.run(["strace", "-f", "--seccomp-bpf", "-T", "-e", "trace=syncfs", "-o",
                        trace.name, "setsid", os.path.join(build, "talmero"), "TALMERO.CFG"],
                       cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        spent = re.findall(r"syncfs\(\d+\)\s+= 0 <([\d.]+)>", trace.read())
    if not spent:
        sys.exit("the run made no syncfs call")
    return len(spent), sum(float(seconds) for seconds in spent)


def flush_costs(build, disk, sizes, lines, runs):
    """Per size: syncfs calls per run, the run's wall seconds, and those spent in syncfs.
    Each run starts from a clean disk (sync), so the flush writes what the run wrote, and
    whatever else the machine wrote meanwhile."""
    rows = []
    for files in sizes:
        root = tempfile.mkdtemp(prefix="talmero-bench-", dir=disk)
        try:
            make_board(root, files, lines)
            spawn = popen([os.path.join(build, "talmero"), "TALMERO.CFG"], root, True)
            walls, flushes, calls = [], [], 0
            for _ in range(runs):
                reset_outputs(root)
                os.sync()
                walls.append(measure(spawn)[0])
                reset_outputs(root)
                os.sync()
                calls, spent = traced_syncfs_seconds(build, root)
                flushes.append(spent)
            rows.append((files, calls, statistics.median(walls), statistics.median(flushes)))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return rows


def file_system_type(path):
    result = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return result.stdout.strip() or "unknown"


def peak_of_program_alone(argv, cwd):
    """The program's own high-water mark (VmHWM), without the children it waits for."""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            start_new_session=True)
    peak = 0
    while proc.poll() is None:
        try:
            with open("/proc/%d/status" % proc.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.002)
    return peak


def memory_at(build, files):
    """Peak KiB of the program and of the interpreter's listing, at `files` files."""
    root, _ = scratch_root()
    try:
        make_board(root, files, 2)
        program = peak_of_program_alone([os.path.join(build, "talmero"), "TALMERO.CFG"], root)
        reset_outputs(root)
        _, _, _, interpreter = measure(popen(
            [os.path.join(build, "talmero-command"), "/C", "dir in\\*.sda > LIST.TXT"], root))
        return program, interpreter
    finally:
        shutil.rmtree(root, ignore_errors=True)


def same_outputs(root, talmero, floor):
    """Runs both once; true when their .TXT files are byte-identical and their log lines
    differ only in their time (the first 17 characters)."""
    got = []
    for run in (talmero, floor):
        reset_outputs(root)
        measure(run)
        outputs = {}
        for name in os.listdir(os.path.join(root, "out")):
            with open(os.path.join(root, "out", name), "rb") as txt:
                outputs[name] = txt.read()
        with open(os.path.join(root, "ACT.LOG"), "rb") as log:
            lines = [line[17:] for line in log.read().split(b"\r\n")]
        got.append((outputs, lines))
    return got[0] == got[1]


FLOOR_GOAL = 1.07  # TALMERO's CPU against the floor program's


def floor_ratios(build, places, sizes, lines, runs, cpu):
    """Per place and size: the median CPU (user + system) of TALMERO, of the floor program,
    of cp -R and of the Python script, in interleaved rounds, each command pinned to one CPU
    and started from a synced disk, so that the syncfs that ends TALMERO's run and the
    floor's writes what that command wrote and nothing of the one before."""
    pin = ["taskset", "-c", str(cpu)]
    rows = []
    for label, place in places:
        for files in sizes:
            root = tempfile.mkdtemp(prefix="talmero-bench-", dir=place)
            try:
                make_board(root, files, lines)
                talmero = popen(pin + ["setsid", os.path.join(build, "talmero"), "TALMERO.CFG"],
                                root)
                floor = popen(pin + [os.path.join(build, "bench", "floor_run"), "in", "out",
                                     "ACT.LOG"], root)
                entries = [("TALMERO", talmero), ("floor", floor),
                           ("cp -R", popen(pin + ["cp", "-R", "in/.", "out/"], root)),
                           ("Python", popen(pin + [sys.executable, os.path.join(
                               HERE, "convert_in_python.py"), "in", "out", "act.log"], root))]
                if not same_outputs(root, talmero, floor):
                    sys.exit("the floor program's files differ from TALMERO's")
                cpu_seconds = {}
                for _ in range(runs):
                    for name, spawn in entries:
                        reset_outputs(root)
                        os.sync()
                        _, user, system, _ = measure(spawn)
                        cpu_seconds.setdefault(name, []).append(user + system)
                medians = {name: statistics.median(v) for name, v in cpu_seconds.items()}
                # Each round's own ratio: both commands ran in the same minute, under the same
                # load from the rest of the machine.
                own = statistics.median(t / f for t, f in zip(cpu_seconds["TALMERO"],
                                                              cpu_seconds["floor"]))
                rows.append((label, files, medians, own))
            finally:
                shutil.rmtree(root, ignore_errors=True)
    return rows


def print_floor_ratios(rows, runs):
    print("\nCPU (user + system), median of %d interleaved rounds, each command pinned to one "
          "CPU and started from a synced disk:\n" % runs)
    print("| files on | files | TALMERO s | floor s | cp -R s | Python s | TALMERO / floor "
          "| rounds' TALMERO / floor | TALMERO / cp | TALMERO / Python | floor / cp |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label, files, m, own in rows:
        t, f, c, p = m["TALMERO"], m["floor"], m["cp -R"], m["Python"]
        print("| %s | %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
            label, files, t, f, c, p, t / f, own, t / c, t / p, f / c))
    print("\nGoal: TALMERO's CPU at most %.2fx the floor program's (the median of the rounds' "
          "own ratios):" % FLOOR_GOAL)
    for label, files, _, own in rows:
        print("- %s, %d files: %.2fx, %s" % (label, files, own, verdict(own <= FLOOR_GOAL)))


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--lines", type=int, default=40)
    parser.add_argument("--large-mib", type=int, default=1024)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--disk", help="a directory on the real disk, for the flush's cost "
                                           "(default: the build directory)")
    parser.add_argument("--quick", action="store_true",
                        help="only the first table, without the awk loop")
    parser.add_argument("--floor", action="store_true",
                        help="only the comparison with the floor program, on tmpfs and on "
                             "--disk, at --floor-files files")
    parser.add_argument("--floor-files", default="10000,100000")
    parser.add_argument("--per-file-sizes", default="1000,10000,100000,300000",
                        help="the board sizes of the time-per-file table")
    parser.add_argument("--cpu", type=int, default=2, help="the CPU that --floor pins to")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.floor:
        places = []
        if os.path.isdir("/dev/shm"):
            places.append(("tmpfs", "/dev/shm"))
        disk = os.path.abspath(args.disk or build)
        places.append((file_system_type(disk), disk))
        rows = floor_ratios(build, places, [int(n) for n in args.floor_files.split(",")],
                            args.lines, args.runs, args.cpu)
        print_floor_ratios(rows, args.runs)
        return

    root, where = scratch_root()
    print("Machine: %s, %d cores, %s; files on %s" % (
        platform.processor() or platform.machine(), os.cpu_count(), platform.platform(), where))
    calls = system_calls_per_file(build, args.files, args.lines)
    print("\nSystem calls per converted file, program and interpreter together (%d files): %.2f"
          % (args.files, calls))
    sent = [0]
    try:
        make_board(root, args.files, args.lines)
        table = compare(build, root, args.runs, with_awk=not args.quick)
        reset_outputs(root)
        measure(under_pty([os.path.join(build, "talmero"), "TALMERO.CFG"], root, sent))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print_table(table, args.files, args.lines, args.runs)
    print("\nBytes sent to the terminal per converted file: %.1f" % (sent[0] / args.files))
    if args.quick:
        return

    rows = per_file_times(build, [int(n) for n in args.per_file_sizes.split(",")], args.lines,
                          args.runs)
    print("\nTALMERO, no terminal, %d lines per file, median of %d runs:\n" % (args.lines, args.runs))
    print("| files | time per file (µs) |")
    print("|---:|---:|")
    for files, micros in rows:
        print("| %d | %.1f |" % (files, micros))

    program_peak, interpreter_peak = memory_at(build, 200000)
    print("\nAt 200000 files: the program's peak memory %.1f MiB, the interpreter's %.1f MiB"
          % (program_peak / 1024, interpreter_peak / 1024))

    wall, peak, size = large_file_memory(build, args.large_mib)
    print("\nOne .SDA file of %d MiB: %.2f s, peak memory %.1f MiB, .TXT file of %d bytes"
          % (args.large_mib, wall, peak / 1024, size))

    disk = os.path.abspath(args.disk or build)
    flushes = flush_costs(build, disk, [1000, 100000], args.lines, args.runs)
    print("\nThe flush that ends a successful run, on the real disk (%s, %s), %d lines per file, "
          "median of %d runs, each from a synced disk:\n" % (
              disk, file_system_type(disk), args.lines, args.runs))
    print("| files | syncfs calls | run wall s | of it in syncfs s | syncfs per file µs |")
    print("|---:|---:|---:|---:|---:|")
    for files, calls_made, wall, spent in flushes:
        print("| %d | %d | %.3f | %.3f | %.1f |" % (files, calls_made, wall, spent,
                                                  spent / files * 1e6))

    talmero = table["TALMERO, no terminal"]
    cp = table["cp -R"]
    python = table["Python script"]
    awk = table["shell loop of awk"]
    pty_run = table["TALMERO, pseudo-terminal"]
    cpu = talmero[1] + talmero[2]
    per_file = [m for _, m in rows]
    print("\nGoals:")
    print("- at most 13 system calls per converted file: %.2f, %s" % (calls, verdict(calls <= 13)))
    print("- CPU at most 1.5x cp's: %.2fx, %s" % (
        cpu / (cp[1] + cp[2]), verdict(cpu <= 1.5 * (cp[1] + cp[2]))))
    print("- CPU at most 0.6x the Python script's: %.2fx, %s" % (
        cpu / (python[1] + python[2]), verdict(cpu <= 0.6 * (python[1] + python[2]))))
    print("- wall at least 20x shorter than the awk loop's: %.1fx, %s" % (
        awk[0] / talmero[0], verdict(awk[0] >= 20 * talmero[0])))
    print("- time per file flat within 1.5x: %.2fx, %s" % (
        max(per_file) / min(per_file), verdict(max(per_file) <= 1.5 * min(per_file))))
    print("- at most 16 MiB each at 200000 files: program %.1f MiB, interpreter %.1f MiB, %s" % (
        program_peak / 1024, interpreter_peak / 1024,
        verdict(max(program_peak, interpreter_peak) <= 16 * 1024)))
    print("- peak memory under 8 MiB on a %d MiB file: %.1f MiB, %s" % (
        args.large_mib, peak / 1024, verdict(peak < 8 * 1024)))
    print("- at most 16 bytes to the terminal per converted file: %.1f, %s" % (
        sent[0] / args.files, verdict(sent[0] <= 16 * args.files)))
    print("- under a pseudo-terminal at most 5%% slower: %+.1f%%, %s" % (
        (pty_run[0] / talmero[0] - 1) * 100, verdict(pty_run[0] <= 1.05 * talmero[0])))


if __name__ == "__main__":
    main()
