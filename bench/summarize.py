#!/usr/bin/env python3
"""Prints the benchmark table from the peak-memory list and hyperfine's JSON files.

usage: summarize.py MEMORY_TXT HYPERFINE_JSON...

Wall time is the median over every run of every round; CPU time (user +
system) the median of each round's mean. Ratios are to dd copying the same
file, the least a program that changes bytes must spend.
"""
import json
import statistics
import sys
from collections import defaultdict

# The copy floor each command is held to: dd on the same input.
FLOOR = {"trovek": "dd", "cat": "dd", "tr": "dd", "mlr": "dd", "python-csv": "dd",
         "trovek-stray": "dd-stray", "trovek-quoted": "dd-quoted", "trovek-x10": "dd-x10"}
# Targets, as a multiple of dd's wall time.
TARGETS = {"trovek": 1.2, "trovek-stray": 1.4, "trovek-quoted": 2.0}
PEAK_TARGET_MIB = 16


def main():
    memory_file, *jsons = sys.argv[1:]
    memory, sizes = {}, {}
    with open(memory_file) as f:
        for line in f:
            name, kib, size = line.split()
            memory[name] = int(kib) / 1024
            sizes[name] = int(size)
    walls, cpus = defaultdict(list), defaultdict(list)
    for path in jsons:
        with open(path) as f:
            for result in json.load(f)["results"]:
                walls[result["command"]] += result["times"]
                cpus[result["command"]].append(result["user"] + result["system"])
    wall = {name: statistics.median(times) for name, times in walls.items()}
    cpu = {name: statistics.median(times) for name, times in cpus.items()}

    def ratio(figures, name):
        floor = FLOOR.get(name)
        return f"{figures[name] / figures[floor]:.2f}" if floor in figures else "-"

    print(f"{'command':<18} {'MB':>6} {'wall s':>8} {'x dd':>6} {'cpu s':>8} {'x dd':>6} {'MB/s':>6} {'peak MiB':>9}")
    for name in memory:
        if name not in wall:
            continue
        print(f"{name:<18} {sizes[name] / 1e6:>6.0f} {wall[name]:>8.3f} {ratio(wall, name):>6} {cpu[name]:>8.3f} "
              f"{ratio(cpu, name):>6} {sizes[name] / wall[name] / 1e6:>6.0f} {memory[name]:>9.1f}")

    print()
    for name, target in TARGETS.items():
        got = wall[name] / wall[FLOOR[name]]
        print(f"{name}: {got:.2f} x dd wall time (target {target}): {'met' if got <= target else 'NOT met'}")
    peak = max(memory[name] for name in memory if name.startswith("trovek") and "line" not in name)
    print(f"trovek peak memory outside the long lines: {peak:.1f} MiB (target {PEAK_TARGET_MIB}): "
          f"{'met' if peak <= PEAK_TARGET_MIB else 'NOT met'}")
    print(f"trovek / tr: {wall['trovek'] / wall['tr']:.2f}   mlr / trovek: {wall['mlr'] / wall['trovek']:.1f}   "
          f"python-csv / trovek: {wall['python-csv'] / wall['trovek']:.1f}")
    per_byte = {name: wall[name] / sizes[name] for name in wall}
    print(f"200 MB line / 20 MB line, time per byte: {per_byte['trovek-line200MB'] / per_byte['trovek-line20MB']:.2f}")


if __name__ == "__main__":
    main()
