"""Runs every invocation of matrix.py with two builds of trovek and
compares what each run did; see tools/compare-builds for the usage."""

import argparse
import multiprocessing
import os
import shlex
import shutil
import sys
import tempfile
import time

import matrix
import runner

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shown(arg):
    """An argument as a shell would take it back, on one line."""
    raw = os.fsencode(arg)
    if all(0x20 <= byte < 0x7F for byte in raw):
        return shlex.quote(arg)
    return "$'" + "".join(chr(byte) if 0x20 <= byte < 0x7F and byte not in b"'\\" else
                          "\\" + chr(byte) if byte in b"'\\" else "\\x%02x" % byte for byte in raw) + "'"


def command_line(case):
    return "; ".join(" ".join(["trovek", *map(shown, args)]) for args in case.commands)


def compare(case, index, old, new, base):
    """Runs `case` with both programs at the same path; gives its differences."""
    folder = os.path.join(base, f"{index:05d}")
    work = os.path.join(folder, "work")
    os.makedirs(folder)
    try:
        first = runner.run_case(old, case, work)
        os.rename(work, os.path.join(folder, "old"))
        second = runner.run_case(new, case, work)
        return runner.differences(first, second, os.path.join(folder, "old"), work)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# What the forked workers compare: (cases, old, new, base), set before they start.
_work = None


def compare_one(index):
    cases, old, new, base = _work
    return compare(cases[index], index, old, new, base)


def main():
    parser = argparse.ArgumentParser(prog="tools/compare-builds",
                                     description="Runs the same invocations with two builds of trovek and "
                                                 "reports every one whose status, output or files differ.")
    parser.add_argument("old", metavar="OLD_TROVEK")
    parser.add_argument("new", metavar="NEW_TROVEK")
    parser.add_argument("--bench-data", metavar="DIR", default=os.environ.get("COMPARE_BENCH_DATA"),
                        help="also convert the benchmark's inputs under DIR whole (as bench/run lays out "
                             "bench/data); env COMPARE_BENCH_DATA")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="invocations at once (default: processors, 8 at most)")
    parser.add_argument("--only", metavar="TEXT", help="only the invocations whose name holds TEXT")
    parser.add_argument("--list", action="store_true", help="list the invocations and run none")
    options = parser.parse_args()

    cases = matrix.matrix(REPO)
    bench = []
    if options.bench_data:
        bench = matrix.bench_cases(options.bench_data)
        if not bench:
            print(f"compare-builds: no benchmark inputs under {options.bench_data}; skipped", file=sys.stderr)
    if options.only:
        cases = [case for case in cases if options.only in case.name]
        bench = [case for case in bench if options.only in case.name]
    if options.list:
        for case in cases + bench:
            print(f"{case.name}: {command_line(case)}")
        return 0
    programs = [os.path.abspath(path) for path in (options.old, options.new)]
    for program in programs:
        if not os.access(program, os.X_OK):
            print(f"compare-builds: {program}: not an executable program", file=sys.stderr)
            return 2

    global _work
    started = time.monotonic()
    base = tempfile.mkdtemp(prefix="compare-builds-")
    failed = 0
    try:
        # Processes, not threads: the runs are short, and threads would take
        # turns at the interpreter between them.
        _work = (cases, *programs, base)
        with multiprocessing.get_context("fork").Pool(max(1, options.jobs)) as pool:
            found = pool.map(compare_one, range(len(cases)), chunksize=8)
        # The benchmark's inputs one at a time: each keeps every processor busy.
        found += [compare(case, len(cases) + i, *programs, base) for i, case in enumerate(bench)]
        for case, differences in zip(cases + bench, found):
            if differences:
                failed += 1
                print(f"differs: {case.name}: {command_line(case)}: " + "; ".join(differences))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    total = len(cases) + len(bench)
    seconds = time.monotonic() - started
    if failed:
        print(f"compare-builds: {failed} of {total} invocations differ ({seconds:.0f} s)")
        return 1
    print(f"compare-builds: {'all ' if total > 1 else ''}{total} invocation{'s agree' if total != 1 else ' agrees'}"
          + (f", {len(bench)} of them on benchmark inputs" if bench else "") + f" ({seconds:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
