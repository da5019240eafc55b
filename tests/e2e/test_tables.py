#!/usr/bin/env python3
"""Tables: --tables=FOLDER writes one CSV per record kind, from files, gzip,
zip members, folders and standard input, several at once, with the filing
column; --only keeps some kinds in both modes.

    test_tables.py --binary PATH [--launcher CMD] [--windows] [--sanitized]

The expectations come from a small model of what a table holds (`model`)
for generated filings whose fields are drawn from pairs of (bytes in the
filing, text in the table), and from tables written out by hand for the
odd cases. A run must write exactly the model's files into its folder:
no more (a temporary file left behind), no fewer.
"""

import csv
import gzip
import io
import os
import random
import re
import shutil
import signal
import subprocess
import time
import unittest

from support import FS, Program, Workdir, main, posix_only, windows_only, zip_of
from test_compressed import deflate_broken_at, patch_member

CRLF = b"\r\n"
# The most record kinds a run writes tables for, as the README states it.
KIND_BOUND = 5000

# --- filings and what their tables hold --------------------------------------

# (bytes of a field in the filing, its text in a table)
WORDS = [
    (b"C00123", b"C00123"),
    (b"  Smith, John \t", b'"Smith, John"'),
    (b'"ACME Corp"', b"ACME Corp"),
    (b'say "hi"', b"say 'hi'"),
    (b'"a, "b""', b"\"a, 'b'\""),
    (b'" x "', b" x "),
    (b'"', b"'"),
    (b'""', b""),
    (b"JOS\xc9", "JOSÉ".encode()),
    (b"caf\xc3\xa9", "café".encode()),
    (b"\xc3", "Ã".encode()),
    (b"\x80 5", "€ 5".encode()),
    (b"\x81", "\u0081".encode()),
    (b"a\0b", b"ab"),
    (b"", b""),
    (b" \x0b\x0c ", b""),
    (b"8.00", b"8.00"),
]

# (the first field in the filing, the kind), every kind a plain name;
# sa11ai is SA11AI's twin.
KINDS = [(b"SA11AI", b"SA11AI"), (b"sa11ai", b"sa11ai"), (b'"SB21B"', b"SB21B"), (b" TEXT ", b"TEXT"),
         (b"F3X", b"F3X"), (b"HDR", b"HDR"), (b"SC1", b"SC1"), (b"H4", b"H4")]

# Lines no table holds: white space alone, comments.
LEFT_OUT = [b"  \t", b"#note" + FS + b"x", b'"#quoted"' + FS + b"y", b" #x"]


class Filing:
    """Generated records: `data` in the filing, `lines` as (start, end, row)
    with row the table row's fields (None for a line left out)."""

    def __init__(self, seed, count, kinds=KINDS, most_fields=7, tail=b""):
        rng = random.Random(seed)
        parts, self.lines, at = [], [], 0
        for i in range(count):
            if rng.random() < 0.05:
                line, row = rng.choice(LEFT_OUT), None
            else:
                kind_bytes, kind = rng.choice(kinds)
                words = [rng.choice(WORDS) for _ in range(rng.randrange(most_fields + 1))]
                line = FS.join([kind_bytes] + [w for w, _ in words])
                row = [kind] + [t for _, t in words]
            last = i == count - 1
            line += b"" if last and tail is not None else rng.choice([b"\n", b"\r\n", b"\r"])
            parts.append(line)
            self.lines.append((at, at + len(line), row))
            at += len(line)
        self.data = b"".join(parts) + (tail or b"")

    def rows(self, before=None):
        """The rows of the lines that end before byte `before`."""
        return [row for start, end, row in self.lines if row is not None and (before is None or end <= before)]

    def inside_a_line(self, fraction):
        """An offset a few bytes into a line, about `fraction` of the way in."""
        for start, end, row in self.lines[int(len(self.lines) * fraction):]:
            if end - start > 4:
                return start + 3
        raise AssertionError("no line long enough")


def header(width):
    return b"filing" + b"".join(b",field%d" % i for i in range(1, width + 1)) + CRLF


def model(filings):
    """The tables of a run over `filings`, (filing column, rows) in run order:
    {file name: bytes}. Every kind here is a plain name."""
    tables = {}
    for column, rows in filings:
        for row in rows:
            tables.setdefault(row[0].upper(), (row[0].decode() + ".csv", []))[1].append((column, row))
    written = {}
    for name, rows in tables.values():
        width = max(len(row) for _, row in rows)
        written[name] = header(width) + b"".join(
            b",".join([column] + row + [b""] * (width - len(row))) + CRLF for column, row in rows)
    return written


def gz_stored(data):
    """gzip whose data is stored: its first n bytes are file offset 15 + n."""
    assert len(data) < 65535
    return gzip.compress(data, compresslevel=0, mtime=0)




class Tables(Workdir):
    def tables(self, folder="t"):
        """Every file in the tables folder, by name."""
        names = sorted(os.listdir(self.path(folder)))
        return {name: self.read(os.path.join(folder, name)) for name in names}

    def assertTables(self, got, expected):
        self.assertEqual(sorted(got), sorted(expected))
        for name in expected:
            if got[name] != expected[name]:
                at = next((i for i, (a, b) in enumerate(zip(got[name], expected[name])) if a != b),
                          min(len(got[name]), len(expected[name])))
                self.fail(f"{name}: {len(got[name])} bytes, {len(expected[name])} expected, "
                          f"first difference at {at}: {got[name][max(at - 40, 0):at + 40]!r} "
                          f"for {expected[name][max(at - 40, 0):at + 40]!r}")

    def assertConverted(self, run, expected, folder="t"):
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        self.assertTables(self.tables(folder), expected)

    def assertMessages(self, run, names, status=1):
        """The run's status, and one message line naming each of `names`, in any order."""
        self.assertEqual((run.returncode, run.stdout), (status, b""), run.stderr)
        lines = run.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), len(names), lines)
        for name in names:
            self.assertTrue(any(line.startswith(f"trovek: {name}: ") and len(line) > len(f"trovek: {name}: ")
                                for line in lines), (name, lines))


# --- sources --------------------------------------------------------------------


class Sources(Tables):
    FILING = Filing(1, 400, tail=b"\x1a" + b"X" + FS + b"after the end\n")

    def test_every_kind_of_input_and_its_filing_column(self):
        data = self.FILING.data
        cases = [  # files written, arguments, standard input (bytes or a file), the filing column
            ({"2026.1.fec": data}, ["2026.1.fec"], None, b"2026.1"),
            ({"in.d/x.y.FEC": data}, ["in.d/x.y.FEC"], None, b"x.y"),
            ({"1234567": data}, ["1234567"], None, b"1234567"),
            ({".hidden.fec": data}, [".hidden.fec"], None, b".hidden"),
            ({"a,b.fec": data}, ["a,b.fec"], None, b'"a,b"'),
            ({"x.fec.gz": gzip.compress(data)}, ["x.fec.gz"], None, b"x"),
            ({"X.FEC.GZ": gzip.compress(data)}, ["X.FEC.GZ"], None, b"X"),
            ({"packed.fec": gzip.compress(data)}, ["packed.fec"], None, b"packed"),
            ({"day.zip": zip_of([("2026/1234567.fec", data)])}, ["day.zip"], None, b"2026/1234567"),
            ({"day.zip": zip_of([("a.1.FEC", data)])}, ["day.zip"], None, b"a.1"),
            ({"day/2026/1234567.fec": data}, ["day"], None, b"2026/1234567"),
            ({"day/2026/a.1.fec.gz": gzip.compress(data)}, ["day"], None, b"2026/a.1"),
            ({"day/x.fec.gz": data}, ["day/"], None, b"x"),
            ({}, ["-"], data, b"-"),
            ({"x.fec": data}, ["-"], "x.fec", b"-"),
            ({}, ["--filing=2026/99", "-"], data, b"2026/99"),
            ({}, ["--filing=Smith, J", "-"], data, b'"Smith, J"'),
            ({"x.fec": data}, ["--filing=ignored", "x.fec"], None, b"x"),
        ]
        for files, args, stdin, column in cases:
            with self.subTest(args=args, files=sorted(files)):
                self.clear()
                for name, content in files.items():
                    self.write(name, content)
                if isinstance(stdin, str):
                    with open(self.path(stdin), "rb") as redirected:
                        run = self.trovek("--tables=t", *args, stdin=redirected)
                else:
                    run = self.trovek("--tables=t", *args, input=stdin)
                self.assertConverted(run, model([(column, self.FILING.rows())]))

    def test_text_rule_and_raw_bytes(self):
        line = b"T" + FS + b"JOS\xc9" + FS + b"\x80" + FS + b"caf\xc3\xa9" + FS + b"a\0b" + FS + b"\x81\r\n"
        kind = b"S\xc9" + FS + b"x\n"
        self.write("x.fec", line + kind)
        cases = [
            ([], {"T.csv": header(6) + "x,T,JOSÉ,€,café,ab,\u0081\r\n".encode(),
                  "S+C3+89.csv": header(2) + "x,SÉ,x\r\n".encode()}),
            (["--raw-bytes"], {"T.csv": header(6) + b"x,T,JOS\xc9,\x80,caf\xc3\xa9,a\0b,\x81\r\n",
                               "S+C9.csv": header(2) + b"x,S\xc9,x\r\n"}),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.assertConverted(self.trovek("--tables=t", *options, "x.fec"), expected)

    @windows_only
    def test_backslashes_in_names(self):
        """Either separator ends a folder part; a folder's filings are named
        with '/' between parts all the same."""
        self.write("in.d/x.y.fec", self.FILING.data)
        self.write("my day/2026/1234567.fec", self.FILING.data)
        run = self.trovek("--tables=out\\t", "in.d\\x.y.fec", "my day\\")
        self.assertConverted(run, model([(b"x.y", self.FILING.rows()), (b"2026/1234567", self.FILING.rows())]),
                             "out/t")

    def test_the_folder_is_made_with_its_parents(self):
        self.write("x.fec", self.FILING.data)
        os.mkdir(self.path("empty"))
        for folder in ("new/deeper/t", "empty"):
            with self.subTest(folder=folder):
                self.assertConverted(self.trovek(f"--tables={folder}", "x.fec"),
                                     model([(b"x", self.FILING.rows())]), folder)


# --- folders ------------------------------------------------------------------------


class Folders(Tables):
    def record(self, name):
        return b"K" + FS + name.encode() + b"\n"

    def test_every_filing_below_in_byte_order_of_paths(self):
        found = [  # every filing below the folder, in byte order of its path, and its filing column
            ("X.FEC", "X"), ("a-b.fec", "a-b"), ("a.fec", "a"), ("a/b.fec", "a/b"), ("b.Fec.Gz", "b"),
            ("dir.fec/c.fec", "dir.fec/c"), ("packed.fec", "packed"), ("plain.fec.gz", "plain"),
            ("sub/deeper/z.fec", "sub/deeper/z"), ("\u00e9t\u00e9.fec", "\u00e9t\u00e9"),
        ]
        for name, _ in found:
            self.write("day/" + name, self.record(name))
        # Told apart by their first bytes, not their names.
        self.write("day/b.Fec.Gz", gzip.compress(self.record("b.Fec.Gz")))
        self.write("day/packed.fec", gzip.compress(self.record("packed.fec")))
        for other in ("notes.txt", "a.csv", "a.fec.bak", "fec", "sub/x.gz"):
            self.write("day/" + other, self.record(other))
        os.mkdir(self.path("day/empty"))
        rows = b"".join(b"%s,K,%s\r\n" % (column.encode(), name.encode()) for name, column in found)
        self.assertConverted(self.trovek("--tables=t", "day"), {"K.csv": header(2) + rows})

    def test_a_link_to_a_folder_is_followed_once(self):
        """A folder reached by several paths is walked at the first of them in
        byte order, whichever the system lists first; a link back up is no
        loop, and a link out of the folder is followed."""
        rows = header(2) + b"a1/f,K,f\r\next/e,K,e\r\n"
        links = ["a%d" % i for i in range(1, 7)]
        for target_first in (True, False):
            with self.subTest(target_made_first=target_first):
                self.clear()
                os.mkdir(self.path("day"))
                if target_first:
                    self.write("day/z/f.fec", b"K" + FS + b"f\n")
                for link in links:
                    os.symlink("z", self.path("day/" + link))
                if not target_first:
                    self.write("day/z/f.fec", b"K" + FS + b"f\n")
                os.symlink("..", self.path("day/z/up"))
                self.write("elsewhere/e.fec", b"K" + FS + b"e\n")
                os.symlink("../elsewhere", self.path("day/ext"))
                self.assertConverted(self.trovek("--tables=t", "day"), {"K.csv": rows})

    def test_a_folder_without_filings(self):
        self.write("day/notes.txt", b"K" + FS + b"x\n")
        self.write("x.fec", b"K" + FS + b"x\n")
        run = self.trovek("--tables=t", "day", "x.fec")
        self.assertMessages(run, ["day"])
        self.assertTables(self.tables(), {"K.csv": header(2) + b"x,K,x\r\n"})


# --- run order ----------------------------------------------------------------------


class RunOrder(Tables):
    def assertSameOnAnyThreads(self, args, expected, stdin=None):
        for threads in ([], ["--threads=1"], ["--threads=2"], ["--threads=7"]):
            with self.subTest(threads=threads):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.assertConverted(self.trovek("--tables=t", *threads, *args, input=stdin), expected)

    def test_several_inputs_in_the_order_named(self):
        # Kinds grow wider in the later filings, after their first rows have
        # been written out; the archive's members in its own order.
        big = Filing(2, 30000, most_fields=3)
        small = [Filing(seed, 500, most_fields=9) for seed in range(3, 9)]
        wide = Filing(9, 3000, most_fields=12)
        self.write("one.fec", big.data)
        self.write("two.fec.gz", gzip.compress(small[0].data))
        self.write("day.zip", zip_of([("b.fec", small[1].data), ("a.fec", small[2].data)]))
        self.write("dir/2026/y.fec", small[3].data)
        self.write("dir/2025/z.fec.gz", gzip.compress(small[4].data))
        self.write("last.fec", wide.data)
        expected = model([(b"2025/z", small[4].rows()), (b"2026/y", small[3].rows()),
                          (b"one", big.rows()), (b"b", small[1].rows()), (b"a", small[2].rows()),
                          (b"std", small[5].rows()), (b"two", small[0].rows()), (b"last", wide.rows())])
        self.assertSameOnAnyThreads(["--filing=std", "dir", "one.fec", "day.zip", "-", "two.fec.gz", "last.fec"],
                                    expected, stdin=small[5].data)

    def test_one_large_filing_of_many_kinds(self):
        # More kinds than files a run keeps open, each past its buffer, and
        # one made wider by the very last record.
        kinds = [(b"K%02d" % k, b"K%02d" % k) for k in range(80)]
        filing = Filing(10, 250000, kinds=kinds, most_fields=4)
        last = b"K07" + FS + FS.join(b"w%d" % i for i in range(15))
        self.write("big.fec", filing.data + b"\n" + last + b"\n")
        rows = filing.rows() + [[b"K07"] + [b"w%d" % i for i in range(15)]]
        self.assertSameOnAnyThreads(["big.fec"], model([(b"big", rows)]))

    def test_the_first_spelling_in_run_order_names_a_table(self):
        """The first filing is long and meets SA11AI at its end; the second,
        short, meets sa11ai at once and is converted first."""
        long = Filing(11, 60000, kinds=KINDS[2:])
        self.write("1.fec", long.data + b"\nSA11AI" + FS + b"late\n")
        self.write("2.fec", b"sa11ai" + FS + b"early\n")
        expected = model([(b"1", long.rows() + [[b"SA11AI", b"late"]]), (b"2", [[b"sa11ai", b"early"]])])
        self.assertIn("SA11AI.csv", expected)
        self.assertSameOnAnyThreads(["1.fec", "2.fec"], expected)


# --- --only ---------------------------------------------------------------------------

ONLY_LINES = [  # (a line, its kind)
    (b"SA11AI" + FS + b"a" + FS + b"Smith, John\n", "SA11AI"),
    (b'"SA17"' + FS + b"b\n", "SA17"),
    (b" sa11ai " + FS + b"c\r\n", "sa11ai"),
    (b"SB21B" + FS + b"d\n", "SB21B"),
    (b"TEXT" + FS + b"e" + FS + b"f\r", "TEXT"),
    (b"SC/10" + FS + b"g\n", "SC/10"),
    (b"HDR\n", "HDR"),
]

ONLY_CASES = [  # patterns, the kinds kept
    ("SA*", {"SA11AI", "SA17", "sa11ai"}),
    ("sa11ai", {"SA11AI", "sa11ai"}),
    ("?B*", {"SB21B"}),
    ("SA1?AI,TEXT", {"SA11AI", "sa11ai", "TEXT"}),
    ("*/*", {"SC/10"}),
    ("*", {kind for _, kind in ONLY_LINES}),
    ("S*1*", {"SA11AI", "SA17", "sa11ai", "SB21B", "SC/10"}),
    ("SA", set()),
    ("NONE,N?", set()),
]


class Only(Tables):
    def test_in_the_single_csv(self):
        """--only writes what the matching lines alone convert to."""
        self.write("x.fec", b"".join(line for line, _ in ONLY_LINES))
        for patterns, kept in ONLY_CASES:
            with self.subTest(patterns=patterns):
                self.write("kept.fec", b"".join(line for line, kind in ONLY_LINES if kind in kept))
                self.assertEqual(self.trovek("kept.fec", "want.csv").returncode, 0)
                want = self.read("want.csv")
                run = self.trovek(f"--only={patterns}", "x.fec", "out.csv")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(self.read("out.csv"), want)
                with open(self.path("x.fec"), "rb") as stdin:
                    run = self.trovek(f"--only={patterns}", "-", "-", stdin=stdin)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, want, b""))

    def test_in_tables(self):
        self.write("x.fec", b"".join(line for line, _ in ONLY_LINES))
        tables = {"SA11AI": b"x,SA11AI,a,\"Smith, John\"\r\nx,sa11ai,c,\r\n", "SA17": b"x,SA17,b\r\n",
                  "SB21B": b"x,SB21B,d\r\n", "TEXT": b"x,TEXT,e,f\r\n", "SC+2F10": b"x,SC/10,g\r\n",
                  "HDR": b"x,HDR\r\n"}
        widths = {"SA11AI": 3, "TEXT": 3, "HDR": 1}
        for patterns, kept in ONLY_CASES:
            with self.subTest(patterns=patterns):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                names = {kind.upper().replace("/", "+2F") for kind in kept}
                expected = {name + ".csv": header(widths.get(name, 2)) + tables[name] for name in names}
                run = self.trovek("--tables=t", f"--only={patterns}", "x.fec")
                self.assertConverted(run, expected)


# --- table names ------------------------------------------------------------------------


class Names(Tables):
    def test_odd_kinds(self):
        long = b"K" * 300
        slashes = b"/" * 300
        cases = [  # a kind in the filing, its table's name (or a pattern of it), the kind in the rows
            (b"SC/10", "SC+2F10.csv", b"SC/10"),
            (b"", "+.csv", b""),
            (b"  ", "+.csv", b""),
            (b"CON", "CO+4E.csv", b"CON"),
            (b"nul", "nu+6C.csv", b"nul"),
            (b"Com1", "Com+31.csv", b"Com1"),
            (b"LPT9", "LPT+39.csv", b"LPT9"),
            (b"AUX", "AU+58.csv", b"AUX"),
            (b"CONX", "CONX.csv", b"CONX"),
            (b"A B", "A+20B.csv", b"A B"),
            (b".hidden", "+2Ehidden.csv", b".hidden"),
            (b"..", "+2E+2E.csv", b".."),
            (b"a,b", "a+2Cb.csv", b'"a,b"'),  # named before it is enclosed
            (b"x:y*z?", "x+3Ay+2Az+3F.csv", b"x:y*z?"),
            (b"back\\slash", "back+5Cslash.csv", b"back\\slash"),
            (b"S\xc9", "S+C3+89.csv", "SÉ".encode()),
            (b"under_score-dash", "under_score-dash.csv", b"under_score-dash"),
            (long, r"K{160}~[0-9a-f]{16}\.csv", long),
            (long[:-1] + b"A", r"K{160}~[0-9a-f]{16}\.csv", long[:-1] + b"A"),
            (slashes, r"(\+2F){53}~[0-9a-f]{16}\.csv", slashes),
        ]
        self.write("f.fec", b"".join(kind + FS + b"v%d\n" % i for i, (kind, _, _) in enumerate(cases)))
        run = self.trovek("--tables=t", "f.fec")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        tables = self.tables()
        for i, (kind, name, in_rows) in enumerate(cases):
            with self.subTest(kind=kind[:20]):
                row = b"f,%s,v%d\r\n" % (in_rows, i)
                match = [n for n, content in tables.items() if row in content]
                self.assertEqual(len(match), 1, match)
                self.assertRegex(match[0], "^" + (name if "{" in name else re.escape(name)) + "$")
                self.assertLessEqual(len(match[0].encode()), 200)
        # Every kind its own table (the two empty kinds share one); the long
        # names differ where the kinds do.
        self.assertEqual(len(tables), len(cases) - 1)
        self.assertEqual(tables["+.csv"], header(2) + b"f,,v1\r\nf,,v2\r\n")
        run = self.trovek("--tables=again", "f.fec")
        self.assertEqual(sorted(os.listdir(self.path("again"))), sorted(tables))

    def test_kinds_that_differ_in_case_share_the_first_spelling(self):
        cases = [  # kinds in order met, the table's name
            ([b"sa11ai", b"SA11AI", b"Sa11Ai"], "sa11ai.csv"),
            ([b"SA11AI", b"sa11ai"], "SA11AI.csv"),
            ([b"con", b"CON"], "co+6E.csv"),
            ([b"Sc/10", b"sC/10"], "Sc+2F10.csv"),
            ([b"K" * 250 + b"a", b"K" * 250 + b"A"], None),
        ]
        for kinds, name in cases:
            with self.subTest(kinds=[k[:10] for k in kinds]):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                self.write("f.fec", b"".join(kind + FS + b"%d\n" % i for i, kind in enumerate(kinds)))
                run = self.trovek("--tables=t", "f.fec")
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                tables = self.tables()
                self.assertEqual(len(tables), 1, sorted(tables))
                if name:
                    self.assertEqual(sorted(tables), [name])
                rows = b"".join(b"f,%s,%d\r\n" % (kind, i) for i, kind in enumerate(kinds))
                self.assertEqual(list(tables.values()), [header(2) + rows])


# --- refusals ---------------------------------------------------------------------------


class Refusals(Tables):
    def test_a_folder_that_cannot_take_tables(self):
        cases = [  # what the folder holds (or a file in its place), the message's end
            ({"t/old.csv": b"old\r\n"}, "not empty; tables are written into a new or empty folder"),
            ({"t/.keep": b""}, "not empty; tables are written into a new or empty folder"),
            ({"t/sub/": None}, "not empty; tables are written into a new or empty folder"),
            ({"t": b"a file\n"}, "not a folder; tables are written into a folder"),
        ]
        for files, reason in cases:
            with self.subTest(files=sorted(files)):
                self.clear()
                self.write("x.fec", b"K" + FS + b"x\n")
                for name, content in files.items():
                    if content is None:
                        os.makedirs(self.path(name))
                    else:
                        self.write(name, content)
                before = {name: self.read(name) for name in self.files()}
                run = self.trovek("--tables=t", "x.fec")
                self.assertEqual((run.returncode, run.stdout, run.stderr.decode()), (1, b"", f"trovek: t: {reason}\n"))
                self.assertEqual({name: self.read(name) for name in self.files()}, before)
        self.clear()
        self.write("x.fec", b"K" + FS + b"x\n")
        run = self.trovek("--tables=x.fec", "x.fec")
        self.assertMessages(run, ["x.fec"])
        self.assertEqual(self.read("x.fec"), b"K" + FS + b"x\n")

    def test_option_values_and_combinations(self):
        cases = [  # arguments, the argument the message names
            (["--tables=", "x.fec"], "--tables="),
            (["--tables", "x.fec"], "--tables"),
            (["--tables=-", "x.fec"], "--tables=-"),
            (["--tables=t", "--only=", "x.fec"], "--only="),
            (["--tables=t", "--only=SA*,", "x.fec"], "--only=SA*,"),
            (["--only=,", "x.fec"], "--only=,"),
            (["--only", "x.fec"], "--only"),
            (["--tables=t", "--filing=", "-"], "--filing="),
            (["--filing=a", "x.fec"], "--filing"),
            (["--raw-bytes", "x.fec"], "--raw-bytes"),
            (["--tables=t", "--raw-bytes=yes", "x.fec"], "--raw-bytes=yes"),
            (["--tables=t", "--range=0-10", "x.fec"], "--tables"),
            (["--tables=t", "--share=0/2", "x.fec"], "--tables"),
            (["--tables=t", "--range=0-1", "--write-at=0", "x.fec"], "--tables"),
            (["--tables=t", "-", "x.fec", "-"], "-"),
            (["--tables=t", "--threads=0", "x.fec"], "--threads=0"),
        ]
        self.write("x.fec", b"K" + FS + b"x\n")
        for args, named in cases:
            with self.subTest(args=args):
                run = self.trovek(*args, input=b"")
                self.assertEqual((run.returncode, run.stdout), (255, b""))
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(f"trovek: {named}: "), lines[0])
                self.assertEqual(self.files(), ["x.fec"])

    def test_tables_without_an_input_is_the_usage(self):
        run = self.trovek("--tables=t")
        self.assertEqual(run.returncode, 255)
        self.assertTrue(run.stdout.startswith(b"trovek: converts"), run.stdout)
        self.assertEqual(self.files(), [])

    def test_an_option_after_a_name_is_a_name(self):
        self.write("x.fec", b"SA" + FS + b"x\nSB" + FS + b"y\n")
        self.write("--filing=x.fec", b"SB" + FS + b"z\n")
        run = self.trovek("--tables=t", "x.fec", "--only=SA*", "--filing=x.fec")
        self.assertMessages(run, ["--only=SA*"])
        self.assertTables(self.tables(), {"SA.csv": header(2) + b"x,SA,x\r\n",
                                          "SB.csv": header(2) + b"x,SB,y\r\n--filing=x,SB,z\r\n"})


# --- faults ------------------------------------------------------------------------------


class Faults(Tables):
    def test_a_bad_input_among_good_ones(self):
        """Each bad input is told; whole records before its fault stay; the
        others convert."""
        good, other = Filing(20, 300), Filing(21, 300, most_fields=10)
        broken = Filing(22, 2000)
        cut = Filing(23, 400)
        at = broken.inside_a_line(0.5)
        cut_at = cut.inside_a_line(0.6)
        members = Filing(24, 200)
        files = {
            "good.fec": good.data,
            "broken.fec.gz": gzip.compress(b"")[:10] + deflate_broken_at(broken.data, at),
            "cut.fec.gz": gz_stored(cut.data)[:15 + cut_at],
            "day.zip": patch_member(zip_of([("ok.fec", members.data), ("bad.fec", broken.data + b"\n"),
                                            ("../up.fec", b"X" + FS + b"y\n")]), "bad.fec", "crc", lambda c: c ^ 1),
            "dir/a.fec": other.data,
            "dir/b.fec.gz": gz_stored(cut.data)[:15 + cut_at],
            "dir/c.fec": zip_of([("in.fec", b"X" + FS + b"y\n")]),
            "empty/notes.txt": b"",
        }
        for name, data in files.items():
            self.write(name, data)
        cases = [  # inputs, the filings and rows in the tables, the inputs told
            (["broken.fec.gz"], [(b"broken", broken.rows(at))], ["broken.fec.gz"]),
            (["cut.fec.gz"], [(b"cut", cut.rows(cut_at))], ["cut.fec.gz"]),
            (["good.fec", "missing.fec", "broken.fec.gz", "empty", "cut.fec.gz", "dir", "day.zip", "good.fec"],
             [(b"good", good.rows()), (b"broken", broken.rows(at)), (b"cut", cut.rows(cut_at)),
              (b"a", other.rows()), (b"b", cut.rows(cut_at)), (b"ok", members.rows()), (b"bad", broken.rows()),
              (b"good", good.rows())],
             ["missing.fec", "broken.fec.gz", "empty", "cut.fec.gz", "dir/b.fec.gz", "dir/c.fec",
              "day.zip: bad.fec", "day.zip: ../up.fec"]),
        ]
        for inputs, filings, told in cases:
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                run = self.trovek("--tables=t", *inputs)
                self.assertMessages(run, told)
                self.assertTables(self.tables(), model(filings))

    @posix_only
    def test_an_unreadable_file_in_a_folder(self):
        if os.geteuid() == 0:
            self.skipTest("permissions do not bind root")
        self.write("dir/a.fec", b"K" + FS + b"a\n")
        self.write("dir/b.fec", b"K" + FS + b"b\n")
        os.chmod(self.path("dir/a.fec"), 0)
        run = self.trovek("--tables=t", "dir")
        self.assertMessages(run, ["dir/a.fec"])
        self.assertTables(self.tables(), {"K.csv": header(2) + b"b,K,b\r\n"})


# --- stops, full disks, many kinds ----------------------------------------------------------


class Stops(Tables):
    """A stop signal ends a run with no table and no temporary file left."""

    def wait_for_a_file(self, proc, folder):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.isdir(folder) and os.listdir(folder):
                return
            time.sleep(0.005)
        self.fail(f"nothing written into the folder; program status {proc.poll()}")

    @posix_only
    def test_a_signal_while_an_input_stalls(self):
        chunk = Filing(30, 20000, kinds=[(b"SA11AI", b"SA11AI")]).data + b"\n"
        self.write("first.fec", Filing(31, 1000).data)
        cases = [(signal.SIGTERM, ["-"]), (signal.SIGINT, ["-"]), (signal.SIGHUP, ["-"]),
                 (signal.SIGTERM, ["first.fec", "-", "first.fec"])]
        for sig, inputs in cases:
            with self.subTest(signal=sig.name, inputs=inputs):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                read_end, write_end = os.pipe()
                proc = subprocess.Popen(self.command("--tables=t", *inputs), cwd=self.dir, stdin=read_end,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                os.close(read_end)
                try:
                    os.write(write_end, chunk)
                    self.wait_for_a_file(proc, self.path("t"))
                    proc.send_signal(sig)
                    self.assertEqual(proc.wait(timeout=30), -sig)
                finally:
                    os.close(write_end)
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait()
                    self.assertEqual(proc.stderr.read(), b"")
                    proc.stderr.close()
                self.assertEqual(os.listdir(self.path("t")), [])

    @posix_only
    def test_a_signal_while_a_large_run_converts(self):
        block = Filing(32, 40000).data + b"\n"
        with open(self.path("big.fec"), "wb") as f:
            for _ in range(20):
                f.write(block)
        for delay in (0.0, 0.05, 0.3):
            with self.subTest(delay=delay):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                proc = subprocess.Popen(self.command("--tables=t", "big.fec", "big.fec"), cwd=self.dir,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                time.sleep(delay)
                proc.send_signal(signal.SIGTERM)
                status = proc.wait(timeout=120)
                self.assertEqual(proc.stderr.read(), b"")
                proc.stderr.close()
                left = os.listdir(self.path("t")) if os.path.isdir(self.path("t")) else []
                if status == 0:
                    self.assertEqual(len(left), len(KINDS) - 1)
                else:
                    self.assertEqual((status, left), (-signal.SIGTERM, []))


class FullDisk(Tables):
    @posix_only
    def test_a_failed_write_leaves_no_table(self):
        one_kind = Filing(40, 80000, kinds=[(b"SA11AI", b"SA11AI")]).data
        self.write("a.fec", one_kind)
        self.write("b.fec", one_kind)
        limit = 1 << 20
        assert len(one_kind) > 2 * limit
        # A table that fits once, made wider by its last row: rewritten
        # beside itself, it no longer fits.
        narrow = b"".join(b"SA11AI" + FS + b"%06d" % i + FS + b"x" * 20 + b"\n" for i in range(16000))
        self.write("wide.fec", narrow + FS.join([b"SA11AI"] + [b"w"] * 10) + b"\n")
        assert limit // 2 < len(narrow) < limit
        mounted, cap_file_size = self.small_disks(limit)

        cases = [  # the folder, what limits it, the reason told, the inputs
            ("small/t", None, "No space left on device", (["a.fec"], ["a.fec", "b.fec"], ["-"], ["wide.fec"])),
            ("t", cap_file_size, "File too large", (["a.fec"], ["a.fec", "b.fec"], ["-"])),
        ]
        for folder, limiter, reason, runs in cases:
            if folder.startswith("small/") and not mounted:
                continue  # no tmpfs to fill where the tests may not mount one
            for inputs in runs:
                with self.subTest(folder=folder, inputs=inputs), open(self.path("a.fec"), "rb") as stdin:
                    run = subprocess.run([Program.binary, f"--tables={folder}", *inputs], cwd=self.dir,
                                         capture_output=True, timeout=120, stdin=stdin, preexec_fn=limiter)
                    self.assertEqual((run.returncode, run.stderr.decode()),
                                     (1, f"trovek: {folder}/SA11AI.csv: {reason}; no table written\n"))
                    self.assertEqual(os.listdir(self.path(folder)), [])
                    os.rmdir(self.path(folder))


class ManyKinds(Tables):
    def kinds(self, count, start=0):
        return b"".join(b"K%d" % k + FS + b"v\n" for k in range(start, start + count))

    def test_more_kinds_than_a_run_writes(self):
        self.write("bound.fec", self.kinds(KIND_BOUND))
        self.write("twins.fec", self.kinds(KIND_BOUND).lower())
        self.write("one.fec", self.kinds(1, KIND_BOUND))
        self.write("past.fec", self.kinds(KIND_BOUND + 1))
        cases = [  # inputs, the rows of table K0.csv (None: refused)
            (["bound.fec"], b"bound,K0,v\r\n"),
            (["bound.fec", "twins.fec"], b"bound,K0,v\r\ntwins,k0,v\r\n"),
            (["past.fec"], None),
            (["bound.fec", "one.fec"], None),
            (["twins.fec", "bound.fec", "one.fec"], None),
        ]
        for inputs, rows in cases:
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                run = self.trovek("--tables=t", *inputs)
                if rows is None:
                    self.assertEqual((run.returncode, run.stdout), (1, b""))
                    self.assertRegex(run.stderr.decode(),
                                     rf"^trovek: t: more than {KIND_BOUND} record kinds[^\n]*; no table written\n$")
                    self.assertEqual(os.listdir(self.path("t")), [])
                else:
                    self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                    tables = self.tables()
                    self.assertEqual(len(tables), KIND_BOUND)
                    self.assertEqual(tables["K0.csv"], header(2) + rows)


# --- loading the tables back ---------------------------------------------------------------


class Loaders(Tables):
    """Every table loads with its header, every row as wide as the header."""

    def setUp(self):
        super().setUp()
        self.filings = [Filing(50, 3000, most_fields=9), Filing(51, 2000, most_fields=4)]
        self.write("day/2026/a.fec", self.filings[0].data)
        self.write("day/2026/b.fec", self.filings[1].data)
        self.write("odd.fec", b"SC/10" + FS + b"x\n" + FS + b"empty\nCON" + FS + b'"a, "b""\n')
        run = self.trovek("--tables=t", "day", "odd.fec")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        expected = model([(b"2026/a", self.filings[0].rows()), (b"2026/b", self.filings[1].rows())])
        expected.update({"SC+2F10.csv": header(2) + b"odd,SC/10,x\r\n",
                         "+.csv": header(2) + b"odd,,empty\r\n",
                         "CO+4E.csv": header(2) + b"odd,CON,\"a, 'b'\"\r\n"})
        self.assertTables(self.tables(), expected)
        self.expected = {name: list(csv.reader(io.StringIO(content.decode(), newline="")))
                         for name, content in expected.items()}

    def test_python_csv(self):
        for name in self.expected:
            with self.subTest(table=name), open(self.path("t/" + name), newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f, strict=True))
                self.assertEqual(rows[0], ["filing"] + [f"field{i}" for i in range(1, len(rows[0]))])
                self.assertEqual({len(row) for row in rows}, {len(rows[0])})
                self.assertEqual(rows, self.expected[name])

    @unittest.skipIf(shutil.which("sqlite3") is None, "sqlite3 is not installed")
    def test_sqlite(self):
        names = sorted(self.expected)
        script = [".mode list", ".separator | \\n"]
        for i, name in enumerate(names):
            columns = self.expected[name][0]
            script += [f'.import --csv "t/{name}" t{i}',
                       f"SELECT {', '.join(f'hex({c})' for c in columns)} FROM t{i} ORDER BY rowid;",
                       "SELECT '--';"]
        run = subprocess.run(["sqlite3", ":memory:"], input="\n".join(script).encode() + b"\n", cwd=self.dir,
                             capture_output=True, timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        loaded = run.stdout.decode().split("--\n")
        self.assertEqual(len(loaded), len(names) + 1)
        for name, text in zip(names, loaded):
            with self.subTest(table=name):
                rows = [[bytes.fromhex(h).decode() for h in line.split("|")] for line in text.splitlines()]
                self.assertEqual(rows, self.expected[name][1:])


if __name__ == "__main__":
    main()
