#!/usr/bin/env python3
"""Prints the benchmark table from hyperfine's JSON files and the peak-memory list.

usage: summarize.py HYPERFINE_JSON... MEMORY_TXT
"""
import json
import sys


def main():
    *jsons, memory_file = sys.argv[1:]
    medians = {}
    for path in jsons:
        with open(path) as f:
            for result in json.load(f)["results"]:
                medians[result["command"]] = result["median"]
    memory, sizes = {}, {}
    with open(memory_file) as f:
        for line in f:
            name, kib, size = line.split()
            memory[name] = int(kib) / 1024
            sizes[name] = int(size)

    cat = medians["cat"]
    print(f"{'command':<18} {'median s':>9} {'x cat':>7} {'MB/s':>8} {'peak MiB':>9}")
    for name, median in medians.items():
        mbps = sizes[name] / median / 1e6
        print(f"{name:<18} {median:>9.3f} {median / cat:>7.2f} {mbps:>8.0f} {memory[name]:>9.1f}")

    per_byte = {name: medians[name] / sizes[name] for name in medians}
    print()
    print(f"trovek / tr: {medians['trovek'] / medians['tr']:.2f}")
    print(f"mlr / trovek: {medians['mlr'] / medians['trovek']:.1f}   python-csv / trovek: "
          f"{medians['python-csv'] / medians['trovek']:.1f}")
    print(f"quoted file, time per byte / realistic: {per_byte['trovek-quoted'] / per_byte['trovek']:.2f}")
    print(f"200 MB line / 20 MB line, time per byte: "
          f"{per_byte['trovek-line200MB'] / per_byte['trovek-line20MB']:.2f}")


if __name__ == "__main__":
    main()
