"""What the end-to-end test files share: the program under test, and a fresh
folder for each test.

Each test file takes --binary PATH (the built trovek) and --sanitized (the
program is a sanitizer build: slow and memory-hungry by design, so the tests
that measure memory or push a gigabyte through are skipped).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

FS = b"\x1c"


class Program:
    binary = None
    sanitized = False


def posix_only(test):
    return unittest.skipIf(os.name != "posix", "needs FIFOs and signals")(test)


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trovek-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def trovek(self, *args, timeout=300):
        return subprocess.run([Program.binary, *args], cwd=self.dir, capture_output=True, timeout=timeout)

    def assertMalformedReportsOnly(self, run):
        """Exit 0, or 2 with nothing on standard error but malformed-line reports."""
        self.assertIn(run.returncode, (0, 2), run.stderr[-2000:])
        lines = run.stderr.decode("latin-1").splitlines()
        self.assertEqual(run.returncode == 2, bool(lines))
        for line in lines:
            self.assertRegex(line, r"^trovek: [^:]+: line [0-9]+: ")
        self.assertEqual(run.stdout, b"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    Program.binary = os.path.abspath(args.binary)
    Program.sanitized = args.sanitized
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
