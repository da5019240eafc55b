"""What the end-to-end test files share: the program under test, how to run
it, and a fresh folder for each test.

Each test file takes:
  --binary PATH     the built trovek
  --launcher CMD    a command to run it through (wine, for a Windows build);
                    tests that need POSIX facilities (FIFOs, /dev/full,
                    signals) are skipped then
  --windows         the program is the Windows build (implied by a name
                    ending in .exe): adds the tests of what only it does
  --sanitized       the program is a sanitizer build: slow and memory-hungry
                    by design, so tests that measure memory or push a
                    gigabyte through are skipped
"""

import argparse
import functools
import io
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

FS = b"\x1c"


class Program:
    binary = None
    launcher = []
    sanitized = False
    windows = False


def zip_of(members):
    """An archive of (name, bytes) members, deflated."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6)), data)
    return buffer.getvalue()


def traced_environment():
    """The environment for a run under strace: LeakSanitizer, in a sanitized
    build, cannot work under ptrace and would end the run."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return {**os.environ, "ASAN_OPTIONS": f"{options}:detect_leaks=0" if options else "detect_leaks=0"}


def skip_unless(condition, reason):
    """Decides when the test runs, after the command line has been read."""
    def decorate(test):
        @functools.wraps(test)
        def run(self, *args, **kwargs):
            if not condition():
                self.skipTest(reason)
            return test(self, *args, **kwargs)
        return run
    return decorate


posix_only = skip_unless(lambda: not Program.launcher and os.name == "posix",
                         "needs the program to run natively on POSIX")
windows_only = skip_unless(lambda: Program.windows, "needs the Windows build")


class Workdir(unittest.TestCase):
    """Each test runs in a fresh folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trovek-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)) or self.dir, exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def files(self):
        found = []
        for root, _, names in os.walk(self.dir):
            found += [os.path.relpath(os.path.join(root, n), self.dir).replace(os.sep, "/") for n in names]
        return sorted(found)

    def trovek(self, *args, timeout=300, input=None, stdin=None, stdout=subprocess.PIPE):
        """Runs the program; `input` (bytes) or `stdin` (a file) feeds its
        standard input, and `stdout` may be a file instead of a pipe."""
        return subprocess.run(Program.launcher + [Program.binary, *args], cwd=self.dir, input=input, stdin=stdin,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=timeout)

    def command(self, *args):
        """The command line that runs the program, for Popen."""
        return Program.launcher + [Program.binary, *args]

    def clear(self):
        """Empties the test's folder."""
        for entry in os.listdir(self.dir):
            path = self.path(entry)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def small_disks(self, limit):
        """Ways to run out of room after `limit` bytes: whether "small", a
        folder of the test's, is a tmpfs of that size (where the tests may
        mount one), and a preexec_fn that caps the size of a file written."""
        os.mkdir(self.path("small"))
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={limit}", "tmpfs", self.path("small")],
                                 capture_output=True).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", self.path("small")])

        def cap_file_size():
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        return mounted, cap_file_size

    def convert(self, data, name="in.fec"):
        """Converts `data` and returns the output bytes; the run must be clean."""
        self.write(name, data)
        run = self.trovek(name, "out.csv")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        return self.read("out.csv")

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
    parser.add_argument("--launcher", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    Program.binary = os.path.abspath(args.binary)
    Program.launcher = shlex.split(args.launcher)
    Program.windows = args.windows or Program.binary.lower().endswith(".exe")
    Program.sanitized = args.sanitized
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
