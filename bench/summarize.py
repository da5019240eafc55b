#!/usr/bin/env python3
"""Prints the benchmark table from the peak-memory list and hyperfine's JSON files.

usage: summarize.py MEMORY_TXT HYPERFINE_JSON...

Wall time is the median over every run of every round; CPU time (user +
system) the median of each run's. Each row has two floors on the same input:
dd, which reads and writes every byte through user space, and the copy
(bench/overlap_copy), which does that on two threads with FS made a comma,
the least a converter can spend; on one core the copy is its one-thread form.
The last column holds the ratios trovek must reach, marked met or over; they
are figures to read, and never fail the run.

Compressed input has floors of its own, named with its targets: the gzip file
against bench/inflate_floor (zlib alone) and against `gzip -dc | trovek -`,
the zip archive against `unzip -p` and against unzipping it into a folder and
converting that with xargs. Below the table, each such ratio in wall and CPU
time. For these rows the MB column counts the bytes inflated.

Last, the tables (one per record kind) against the single CSV of the same
input: on the multi-kind file on all processors and on two, and on the
multi-kind archive; and the Python split of the single CSV against the
tables, a ratio that must be at least its mark. The peak memory of these rows
is given there, and left out of the peak line above.
"""
import json
import statistics
import sys
from collections import defaultdict

# Each row's floors, (dd, copy), by the input and the way it is run.
FLOORS = {}
for rows, floors in [
    (["trovek", "dd", "copy", "cat", "tr", "mlr", "python-csv"], ("dd", "copy")),
    (["trovek-stray", "dd-stray", "copy-stray"], ("dd-stray", "copy-stray")),
    (["trovek-quoted", "dd-quoted", "copy-quoted"], ("dd-quoted", "copy-quoted")),
    (["trovek-padded", "dd-padded", "copy-padded"], ("dd-padded", "copy-padded")),
    (["trovek-pipe", "dd-pipe", "copy-pipe"], ("dd-pipe", "copy-pipe")),
    (["trovek-1core", "dd-1core", "copy1-1core"], ("dd-1core", "copy1-1core")),
    (["trovek-x10", "dd-x10", "copy-x10"], ("dd-x10", "copy-x10")),
    (["trovek-multi", "dd-multi", "copy-multi", "tables-multi"], ("dd-multi", "copy-multi")),
]:
    FLOORS.update(dict.fromkeys(rows, floors))

# The ratios that trovek must reach: (wall or cpu, at most), to dd unless a
# third item names the row to divide by.
TARGETS = {
    "trovek": [("wall", 1.10)],
    "trovek-stray": [("wall", 1.10), ("cpu", 1.80)],
    "trovek-quoted": [("wall", 1.15)],
    "trovek-padded": [("wall", 1.15)],
    "trovek-pipe": [("wall", 1.30)],
    "trovek-1core": [("wall", 1.35)],
    "trovek-gz": [("wall", 1.10, "inflate-isal"), ("wall", 1.30, "trovek"), ("wall", 0.55, "gzip-pipe")],
    "trovek-gz-2cpu": [("wall", 1.50, "trovek-2cpu"), ("wall", 0.80, "igzip-pipe-2cpu")],
    "trovek-zip": [("wall", 0.75, "unzip-p"), ("wall", 0.50, "unzip-xargs")],
    "tables-multi": [("wall", 1.25, "trovek-multi"), ("cpu", 1.25, "trovek-multi")],
    "tables-multi-2cpu": [("wall", 1.25, "trovek-multi-2cpu"), ("cpu", 1.25, "trovek-multi-2cpu")],
    "tables-zip-multi": [("wall", 1.25, "trovek-zip-multi")],
    "tables-zip-multi-2cpu": [("wall", 1.25, "trovek-zip-multi-2cpu")],
}
# The ratios that must be at least as large: the way without tables is slower.
AT_LEAST = {
    "python-split": [("wall", 20.0, "tables-multi")],
}
COMPRESSED = ["trovek-gz", "trovek-gz-2cpu", "trovek-zip"]
# The default thread count against --threads=N: wall within 5% of the best
# of these rows, and CPU at most 1.3 times the two-thread row's.
THREAD_ROWS = {"trovek": [f"trovek-t{n}" for n in (1, 2, 4, 8)],
               "trovek-gz": [f"trovek-gz-t{n}" for n in (1, 2, 4, 8)]}
TABLES = ["tables-multi", "tables-multi-2cpu", "tables-zip-multi", "tables-zip-multi-2cpu", "python-split"]
# The rows of the tables' comparison, left out of the peak memory line.
MULTI = ["trovek-multi", "trovek-multi-2cpu", "trovek-zip-multi", "trovek-zip-multi-2cpu", "tables-multi",
         "tables-multi-2cpu", "tables-zip-multi", "tables-zip-multi-2cpu"]
PEAK_TARGET_MIB = 16


def medians(jsons):
    walls, cpus = defaultdict(list), defaultdict(list)
    for path in jsons:
        with open(path) as f:
            for result in json.load(f)["results"]:
                walls[result["command"]] += result["times"]
                cpus[result["command"]].append(result["user"] + result["system"])
    return ({name: statistics.median(times) for name, times in walls.items()},
            {name: statistics.median(times) for name, times in cpus.items()})


def main():
    memory_file, *jsons = sys.argv[1:]
    memory, sizes = {}, {}
    with open(memory_file) as f:
        for line in f:
            name, kib, size = line.split()
            memory[name] = int(kib) / 1024
            sizes[name] = int(size)
    wall, cpu = medians(jsons)
    figures = {"wall": wall, "cpu": cpu}

    def ratio(kind, name, floor):
        if floor not in figures[kind] or name not in figures[kind]:
            return None
        return figures[kind][name] / figures[kind][floor]

    def cell(kind, name, which):
        floors = FLOORS.get(name)
        got = ratio(kind, name, floors[which]) if floors else None
        return "-" if got is None else f"{got:.2f}"

    def verdict(got, limit, at_least=False):
        if got is None:
            return "not run"
        if at_least:
            return "met" if got >= limit else "under"
        return "met" if got <= limit else "over"

    def targets(name):
        marks = []
        for kind, limit, *floor in TARGETS.get(name, []):
            got = ratio(kind, name, floor[0] if floor else FLOORS[name][0])
            marks.append(f"{kind} {limit:.2f}{f' x {floor[0]}' if floor else ''} {verdict(got, limit)}")
        for kind, limit, floor in AT_LEAST.get(name, []):
            marks.append(f"{kind} at least {limit:.2f} x {floor} {verdict(ratio(kind, name, floor), limit, True)}")
        return ", ".join(marks)

    print(f"{'command':<17} {'MB':>5} {'wall s':>7} {'x dd':>5} {'x copy':>6} {'cpu s':>7} {'x dd':>5} "
          f"{'x copy':>6} {'MB/s':>5} {'peak MiB':>8}  must reach (x dd, or x the row named)")
    for name in memory:
        if name not in wall:
            continue
        print(f"{name:<17} {sizes[name] / 1e6:>5.0f} {wall[name]:>7.3f} {cell('wall', name, 0):>5} "
              f"{cell('wall', name, 1):>6} {cpu[name]:>7.3f} {cell('cpu', name, 0):>5} {cell('cpu', name, 1):>6} "
              f"{sizes[name] / wall[name] / 1e6:>5.0f} {memory[name]:>8.1f}  {targets(name)}")

    print()
    peak = max(memory[name] for name in memory
               if name.startswith("trovek") and "line" not in name and "-gz" not in name and name not in COMPRESSED + MULTI)
    print(f"trovek peak memory outside the long lines: {peak:.1f} MiB (target {PEAK_TARGET_MIB}): "
          f"{'met' if peak <= PEAK_TARGET_MIB else 'over'}")
    print(f"trovek / tr: {wall['trovek'] / wall['tr']:.2f}   mlr / trovek: {wall['mlr'] / wall['trovek']:.1f}   "
          f"python-csv / trovek: {wall['python-csv'] / wall['trovek']:.1f}")
    per_byte = {name: wall[name] / sizes[name] for name in wall}
    print(f"200 MB line / 20 MB line, time per byte: {per_byte['trovek-line200MB'] / per_byte['trovek-line20MB']:.2f}")

    print()
    print(f"{'compressed input':<25} {'wall':>5} {'cpu':>5}  must reach (wall)")
    for name in COMPRESSED:
        for kind, limit, floor in TARGETS[name]:
            got = {k: ratio(k, name, floor) for k in figures}
            cells = " ".join("    -" if got[k] is None else f"{got[k]:>5.2f}" for k in ("wall", "cpu"))
            print(f"{name + ' / ' + floor:<25} {cells}  {limit:.2f} {verdict(got[kind], limit)}")
    print()
    print(f"{'default threads':<25} {'wall':>5} {'cpu':>5}  must reach")
    for name, rows in THREAD_ROWS.items():
        ran = [row for row in rows if row in wall]
        if name not in wall or not ran:
            continue
        best = min(ran, key=lambda row: wall[row])
        walls = wall[name] / wall[best]
        cpus = cpu[name] / cpu[rows[1]] if rows[1] in cpu else None
        print(f"{name + ' / ' + best:<25} {walls:>5.2f}     -  wall 1.05 {verdict(walls, 1.05)} (the best row)")
        if cpus is not None:
            print(f"{name + ' / ' + rows[1]:<25}     - {cpus:>5.2f}  cpu 1.30 {verdict(cpus, 1.30)}")
    print("trovek peak memory on compressed input: " +
          ", ".join(f"{name} {memory[name]:.1f} MiB" for name in COMPRESSED if name in memory))

    print()
    print(f"{'tables, one per kind':<38} {'wall':>5} {'cpu':>5}  must reach")
    for name in TABLES:
        marks = [(kind, limit, floor, False) for kind, limit, floor in TARGETS.get(name, [])]
        marks += [(kind, limit, floor, True) for kind, limit, floor in AT_LEAST.get(name, [])]
        for floor in dict.fromkeys(floor for _, _, floor, _ in marks):
            got = {k: ratio(k, name, floor) for k in figures}
            cells = " ".join("    -" if got[k] is None else f"{got[k]:>5.2f}" for k in ("wall", "cpu"))
            reach = ", ".join(f"{kind}{' at least' if at_least else ''} {limit:.2f} "
                              f"{verdict(got[kind], limit, at_least)}"
                              for kind, limit, mark_floor, at_least in marks if mark_floor == floor)
            print(f"{name + ' / ' + floor:<38} {cells}  {reach}")
    print("peak memory of these rows: " + ", ".join(f"{name} {memory[name]:.1f} MiB" for name in MULTI if name in memory))


if __name__ == "__main__":
    main()
