#!/usr/bin/env python3
"""Real CSV readers: a generated, realistic .fec file is converted and the CSV
read back with Python's csv module and with SQLite's .import; both must see
every record, and in each exactly the input's fields, trimmed, with their
double quotes turned into apostrophes. And the README's recipes for reading
the CSV and loading the tables, run as it gives them, with each tool that is
installed.

    test_readers.py --binary PATH [--sanitized]
"""

import contextlib
import csv
import glob
import os
import random
import re
import shutil
import subprocess
import tempfile
import textwrap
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


SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The README's sections whose fenced sh and python blocks are recipes.
RECIPE_SECTIONS = ["### Loading the tables", "## Reading the CSV in common tools"]
TOOLS = ["sqlite3", "psql", "mlr", "csvlook", "csvsql"]
# What a recipe may say on standard error, as the README says it does.
TOLD_WARNINGS = re.compile(r"filling the rest with NULL|RemovedIn20Warning|^$")


def readme_recipes():
    """(section, language, code) of every fenced sh or python block in the recipe sections."""
    with open(os.path.join(SOURCES, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    for section in RECIPE_SECTIONS:
        start = readme.index("\n" + section + "\n")
        end = re.compile(r"\n#{1,%d} " % section.index(" ")).search(readme, start + 1).start()
        for indent, language, code in re.findall(r"^( *)```(sh|python)\n(.*?)^\1```", readme[start:end], re.S | re.M):
            yield section, language, textwrap.dedent(code)


@contextlib.contextmanager
def private_postgres():
    """The environment for psql to reach a server of its own, on a socket in a
    new folder, removed afterwards; None where PostgreSQL's server is not
    installed. As root, the server runs as the postgres user."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
    if not found:
        yield None
        return
    as_server = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
    folder = tempfile.mkdtemp(prefix="trovek-pg-")
    if as_server:
        shutil.chown(folder, "postgres")
    pg_ctl, data = found[-1], os.path.join(folder, "data")
    run = lambda *args: subprocess.run(as_server + [pg_ctl, *args], capture_output=True, timeout=120)
    try:
        if run("initdb", "-s", "-D", data, "-o", "--auth=trust -U postgres").returncode != 0 or \
           run("start", "-w", "-s", "-D", data, "-l", os.path.join(folder, "log"),
               "-o", f"-k {folder} -c listen_addresses=''").returncode != 0:
            yield None
            return
        yield dict(os.environ, PGHOST=folder, PGUSER="postgres", PGDATABASE="postgres")
    finally:
        run("stop", "-s", "-m", "immediate", "-D", data)
        shutil.rmtree(folder, ignore_errors=True)


class ReadmeRecipes(Workdir):
    """Each recipe runs in a folder laid out as the top of the sources after
    the README's first commands: build/sample.csv and build/tables."""

    def setUp(self):
        super().setUp()
        os.symlink(os.path.join(SOURCES, "examples"), self.path("examples"))
        os.mkdir(self.path("build"))
        for args in (["examples/sample.fec", "build/sample.csv"], ["--tables=build/tables", "examples/filings"]):
            run = self.trovek(*args)
            self.assertEqual((run.returncode, run.stderr), (0, b""))

    def test_recipes_run_as_the_readme_gives_them(self):
        recipes = list(readme_recipes())
        self.assertTrue(recipes)
        with private_postgres() as postgres:
            for section, language, code in recipes:
                tools = [tool for tool in TOOLS if re.search(rf"(^|[|;&(]\s*|\s){tool}\s", code, re.M)]
                with self.subTest(section=section, recipe=code.splitlines()[0]):
                    missing = [tool for tool in tools if shutil.which(tool) is None]
                    if "import pandas" in code and subprocess.run(["/usr/bin/python3", "-c", "import pandas"],
                                                                  capture_output=True).returncode != 0:
                        missing.append("pandas")
                    if missing:
                        self.skipTest(f"{', '.join(missing)} not installed (bash tools/needs readers)")
                    if "psql" in tools and postgres is None:
                        self.skipTest("no PostgreSQL server to start (bash tools/needs readers)")
                    command = ["sh", "-c", code] if language == "sh" else ["/usr/bin/python3", "-c", code]
                    run = subprocess.run(command, cwd=self.dir, capture_output=True, timeout=300,
                                         env=postgres if "psql" in tools else None)
                    self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
                    told = [line for line in run.stderr.decode(errors="replace").splitlines()
                            if not TOLD_WARNINGS.search(line)]
                    self.assertEqual(told, [])
                    # The sample is UTF-8: a recipe that read it as another encoding would show Ã.
                    self.assertNotIn("Ã", run.stdout.decode(errors="replace"))


if __name__ == "__main__":
    main()
