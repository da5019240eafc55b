#!/usr/bin/env python3
"""Splits trovek's single CSV into one table per record kind, as a user would
without `trovek --tables`: the benchmark's measure of that way.

usage: split_by_kind.py FOLDER CSV...

Reads each CSV with Python's csv module and writes into FOLDER (made if
missing) one file per record kind, the first field; kinds that differ only in
ASCII letter case are one, named after the spelling met first. Each file
starts with `filing,field1,...,fieldN`, N the most fields of any row of that
kind, then holds every row of the kind with its filing (the CSV's name less
its extension) in front, padded with empty fields to N, every row ending in
CR LF. N must be known before the first row is written, so the CSVs are read
twice: once for the widths, once to write.

Bytes are read and written as Latin-1, which passes every byte through
unchanged: unlike trovek's tables, these are not made UTF-8. A kind made of
other bytes than ASCII letters, digits, `-` and `_` has each such byte written
as `+` and two hex digits in its file name (`SC/10` -> `SC+2F10.csv`).
"""
import csv
import os
import re
import sys

ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
UNSAFE = re.compile(r"[^A-Za-z0-9_-]")


def rows(path):
    with open(path, newline="", encoding="latin-1") as f:
        yield from csv.reader(f)


def filing_of(path):
    return os.path.splitext(os.path.basename(path))[0]


def file_name(kind):
    return UNSAFE.sub(lambda m: "".join(f"+{b:02X}" for b in m.group().encode("latin-1")), kind) + ".csv"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    folder, paths = sys.argv[1], sys.argv[2:]

    widths, spelling = {}, {}
    for path in paths:
        for row in rows(path):
            if not row:
                continue
            key = row[0].translate(ASCII_LOWER)
            spelling.setdefault(key, row[0])
            if len(row) > widths.get(key, 0):
                widths[key] = len(row)

    os.makedirs(folder, exist_ok=True)
    files, writers = [], {}
    try:
        for key, width in widths.items():
            out = open(os.path.join(folder, file_name(spelling[key])), "w", newline="", encoding="latin-1")
            files.append(out)
            writers[key] = csv.writer(out, lineterminator="\r\n")
            writers[key].writerow(["filing"] + [f"field{n}" for n in range(1, width + 1)])
        for path in paths:
            filing = filing_of(path)
            for row in rows(path):
                if not row:
                    continue
                key = row[0].translate(ASCII_LOWER)
                writers[key].writerow([filing] + row + [""] * (widths[key] - len(row)))
    finally:
        for out in files:
            out.close()


if __name__ == "__main__":
    main()
