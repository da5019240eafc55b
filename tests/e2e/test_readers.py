#!/usr/bin/env python3
"""Real CSV readers: a generated, realistic .fec file is converted and the CSV
read back with Python's csv module and with SQLite's .import; both must see
every record, and in each exactly the input's fields, trimmed, with their
double quotes turned into apostrophes.

    test_readers.py --binary PATH [--sanitized]
"""

import csv
import random
import shutil
import subprocess
import unittest

from support import FS, Workdir, main

COLUMNS = 6
SPACE = [b" ", b"\t", b"\x0b", b"\x0c", b"  "]


def high_bytes(rng, count):
    return bytes(rng.randrange(0x80, 0x100) for _ in range(count))


def padded(rng, text):
    """White space around a field, as producers leave it."""
    if rng.random() < 0.3:
        text = rng.choice(SPACE) + text
    if rng.random() < 0.3:
        text = text + rng.choice(SPACE)
    return text


def realistic_file(seed, records):
    """The .fec bytes and, for each record in order, its fields as the input has them.

    No field begins with a double quote once trimmed: such a field is a quoted
    field, whose rules differ; here every quote is a stray one.
    """
    rng = random.Random(seed)
    last = [b"Smith", b"O'Brien", b"M\xfcller", b"Nu\xf1ez", b"D'Angelo", b"Lef\xe8vre", b"\xc5str\xf6m"]
    first = [b"John", b"Ann-Marie", b"Jos\xe9", b"Zo\xeb", b"Bob \"Bobby\"", b"Li"]
    memos = [b'say "hi"', b'5" pipe, 10 ft', b"it's done", b'he said "no," twice', b"plain",
             b"x\"y\"z\"", b"rock 'n' roll", b"", b"a,b,c", b"100%"]
    data = []
    expected_fields = []
    for i in range(records):
        roll = rng.random()
        if roll < 0.05:
            data.append(rng.choice([b"", b"   ", b"\t \x0b", b"\x0c"]))
        elif roll < 0.08:
            data.append(rng.choice([b"#", b"  #"]) + b"comment " + FS + b'with "quotes", commas' + FS)
        fields = [
            b"R%05d" % i,
            rng.choice(last) + b", " + rng.choice(first),
            rng.choice(memos) + (high_bytes(rng, rng.randrange(4)) if rng.random() < 0.5 else b""),
            b"%d.%02d" % (rng.randrange(100000), rng.randrange(100)),
            high_bytes(rng, rng.randrange(1, 8)) + rng.choice([b"", b" \x85", b"\xa0"]),
            rng.choice([b"", b"'", b"''", b"x'", b"end\""]),
        ]
        expected_fields.append(fields)
        data.append(FS.join(padded(rng, f) for f in fields))
    ends = [b"\n", b"\r\n", b"\r"]
    body = b"".join(line + rng.choice(ends) for line in data)
    return body, expected_fields


def after_conversion(fields):
    return [f.strip().replace(b'"', b"'") for f in fields]


class RealReaders(Workdir):
    RECORDS = 3000

    def setUp(self):
        super().setUp()
        data, fields = realistic_file(20261215, self.RECORDS)
        self.expected = [after_conversion(f) for f in fields]
        self.write("filing.fec", data)
        run = self.trovek("filing.fec", "filing.csv")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))

    def test_python_csv_reads_every_field(self):
        with open(self.path("filing.csv"), newline="", encoding="latin-1") as f:
            rows = list(csv.reader(f, strict=True))
        expected = [[f.decode("latin-1") for f in record] for record in self.expected]
        self.assertEqual(len(rows), self.RECORDS)
        for number, (row, want) in enumerate(zip(rows, expected)):
            self.assertEqual(row, want, f"record {number}")

    @unittest.skipIf(shutil.which("sqlite3") is None, "sqlite3 is not installed")
    def test_sqlite_imports_every_field(self):
        columns = [f"c{i}" for i in range(COLUMNS)]
        script = "\n".join([
            f"CREATE TABLE filing({', '.join(columns)});",
            ".import --csv filing.csv filing",
            ".mode list",
            ".separator | \\n",
            f"SELECT {', '.join(f'hex({c})' for c in columns)} FROM filing ORDER BY rowid;",
        ]) + "\n"
        run = subprocess.run(["sqlite3", ":memory:"], input=script.encode(), cwd=self.dir,
                             capture_output=True, timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        rows = [[bytes.fromhex(h) for h in line.split("|")] for line in run.stdout.decode().splitlines()]
        self.assertEqual(len(rows), self.RECORDS)
        for number, (row, want) in enumerate(zip(rows, self.expected)):
            self.assertEqual(row, want, f"record {number}")


if __name__ == "__main__":
    main()
