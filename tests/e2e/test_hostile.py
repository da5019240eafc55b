#!/usr/bin/env python3
"""Large and hostile inputs: a gigabyte streamed through a FIFO in constant
memory, a 100 MB line with no line end, and inputs of random bytes or of a
single troublesome byte, none of which may end in anything but a conversion
(exit 0) or a conversion with reported malformed lines (exit 2); and
archives whose names or size are hostile, which are refused member by
member or planned in memory linear in their directory.

    test_hostile.py --binary PATH [--sanitized]
"""

import atexit
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from support import FS, Program, Workdir, main, posix_only, traced_environment, zip_of

GIB = 1 << 30
MIB = 1 << 20
# The peak resident memory a run may reach grows with its threads, each
# holding about a megabyte of buffers, besides its stack and its share of
# the heap. A gigabyte through a FIFO peaked, at most over a few runs, at
# 5.3 MiB on one thread (the streaming loop), 11.4 on two, 12.2 on three,
# 14.0 on four and 21.3 on eight: about 1.7 MiB a thread over some 6 MiB of
# the program's own, varying by a fifth from run to run. The bound is a
# fifth or more above each.
BASE_MEMORY_LIMIT = 10 * MIB
MEMORY_LIMIT_PER_THREAD = 2 * MIB


def peak_resident_memory(pid):
    """The process's own high-water mark of resident memory, in bytes.

    Read from /proc while the process runs: the rusage a parent collects
    would also count the memory of the test process it was forked from.
    """
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM in /proc")


def thread_count(pid):
    """How many threads the process runs now."""
    return len(os.listdir(f"/proc/{pid}/task"))


def check_records(test, output):
    """Every record ends in CR LF; no other CR or LF appears."""
    if output:
        test.assertTrue(output.endswith(b"\r\n"))
    for record in output.split(b"\r\n")[:-1]:
        test.assertNotIn(b"\r", record)
        test.assertNotIn(b"\n", record)


class Huge(Workdir):
    @unittest.skipUnless(os.path.exists("/proc/self/status"), "needs FIFOs and /proc")
    def test_a_gigabyte_through_a_fifo_in_constant_memory(self):
        if Program.sanitized:
            self.skipTest("memory is measured on the normal build")
        records_in, records_out = [], []
        for i in range(4000):
            records_in.append(b"R%06d" % i + FS + b"  Smith, John \t" + FS + b'say "hi"' + FS + b"%d.50" % i
                            + FS + b"\xe9\xa0" + (b"\r\n" if i % 2 else b"\n"))
            records_out.append(b"R%06d" % i + b',"Smith, John",say \'hi\',' + b"%d.50" % i + b",\xe9\xa0\r\n")
        records_in, records_out = b"".join(records_in), b"".join(records_out)
        repeats = -(-GIB // len(records_in))
        os.mkfifo(self.path("in.fec"))
        os.mkfifo(self.path("out.csv"))

        received = {"bytes": 0, "mismatch_at": None}

        def drain():
            # The output repeats records_out; compare each read with its place in it.
            twice = records_out * 2
            with open(self.path("out.csv"), "rb", buffering=0) as fifo:
                while data := fifo.read(len(records_out)):
                    at = received["bytes"] % len(records_out)
                    if received["mismatch_at"] is None and data != twice[at:at + len(data)]:
                        received["mismatch_at"] = received["bytes"]
                    received["bytes"] += len(data)

        proc = subprocess.Popen([Program.binary, "in.fec", "out.csv"], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        drainer = threading.Thread(target=drain, daemon=True)
        drainer.start()
        try:
            with open(self.path("in.fec"), "wb") as fifo:
                for _ in range(repeats):
                    fifo.write(records_in)
                fifo.flush()
                # With the input still open, the program has written every
                # record and waits for more: its high-water mark is final,
                # and every thread it converted on is still there.
                deadline = time.monotonic() + 120
                while received["bytes"] < repeats * len(records_out) and time.monotonic() < deadline:
                    time.sleep(0.01)
                peak, threads = peak_resident_memory(proc.pid), thread_count(proc.pid)
            status = proc.wait(timeout=60)
            drainer.join(timeout=60)
            self.assertEqual(status, 0, proc.stderr.read())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
        self.assertEqual(received["bytes"], repeats * len(records_out))
        self.assertIsNone(received["mismatch_at"])
        limit = BASE_MEMORY_LIMIT + threads * MEMORY_LIMIT_PER_THREAD
        measured = f"peak resident memory {peak / MIB:.1f} MiB, threads {threads}, limit {limit / MIB:.0f} MiB"
        print(f"{measured}, for {received['bytes'] / MIB:.0f} MiB of output", file=sys.stderr)
        self.assertLess(peak, limit, measured)


    @posix_only
    def test_long_lines_of_an_archive_cost_what_one_does(self):
        """Members whose lines are far longer than a block, converting on
        three threads at once: one long line is held at a time, so the run
        peaks about where one member alone does, into a folder and into
        tables alike."""
        if Program.sanitized:
            self.skipTest("memory is measured on the normal build")
        length = 48 * MIB
        line = (b"word" + FS) * (length // 5) + b"\n"
        with zipfile.ZipFile(self.path("day.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            for m in range(3):
                archive.writestr(f"m{m}.fec", b"a" + FS + b"b\n" + line + b"c" + FS + b"d\n")
        del line

        def peak(*args):
            for output in ("out", "t"):
                shutil.rmtree(self.path(output), ignore_errors=True)
            proc = subprocess.Popen([Program.binary, *args], cwd=self.dir, stdout=subprocess.DEVNULL)
            # Threads that wait for each other would never end: ended here.
            watchdog = threading.Timer(120, proc.kill)
            watchdog.start()
            _, status, usage = os.wait4(proc.pid, 0)
            watchdog.cancel()
            proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, for its own rusage
            self.assertEqual(proc.returncode, 0, f"{args}: ended by the watchdog, or failed")
            return usage.ru_maxrss * 1024

        for mode, args in (("folder", ["day.zip", "out"]), ("tables", ["--tables=t", "day.zip"])):
            with self.subTest(mode=mode):
                alone = peak("--threads=1", *args)
                together = peak("--threads=3", *args)
                limit = alone + length // 2 + 3 * MEMORY_LIMIT_PER_THREAD
                measured = f"{mode}: one thread {alone / MIB:.0f} MiB, three {together / MIB:.0f} MiB"
                print(measured, file=sys.stderr)
                self.assertLess(together, limit, measured)


class Hostile(Workdir):
    def test_a_100_mb_line_without_line_end(self):
        field = b'  word "q", x\t'
        count = 100 * MIB // (len(field) + 1)
        self.write("in.fec", (field + FS) * count)
        run = self.trovek("in.fec", "out.csv")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(self.read("out.csv"), b"\"word 'q', x\"," * count + b"\r\n")

    def test_single_byte_floods(self):
        n = 1 << 20
        cases = [
            # Read as one quoted field holding apostrophes, closed or left open.
            (b'"' * n, b"'" * (n - 2) + b"\r\n"),
            (b'"' * (n + 1), b"'" * n + b"\r\n"),
            (FS * n, b"," * n + b"\r\n"),
            (b"\r" * n, b""),
            (b"\n" * n, b""),
            (b"\r\n" * n, b""),
            (b"\0" * n, b"\0" * n + b"\r\n"),
            (b" " * n, b""),
            (b"\xff" * n, b"\xff" * n + b"\r\n"),
            (b"," * n, b'"' + b"," * n + b'"\r\n'),
        ]
        for data, expected in cases:
            with self.subTest(input=data[:4], size=len(data)):
                self.write("in.fec", data)
                run = self.trovek("in.fec", "out.csv")
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertEqual(self.read("out.csv"), expected)

    def test_random_bytes(self):
        rng = random.Random(5)
        alphabet = bytes([0x1C, 0x22, 0x2C, 0x27, 0x20, 0x09, 0x0B, 0x0C, 0x00, 0x0D, 0x0A, 0x23, 0x85, 0xA0, 0xFF,
                          0x61])
        every_byte = bytes(b for b in range(256) if b != 0x1A)
        cases = {
            "any byte but 0x1A": bytes(rng.choice(every_byte) for _ in range(4 * MIB)),
            "the bytes that matter": bytes(rng.choice(alphabet) for _ in range(4 * MIB)),
            "any byte, ending at the first 0x1A": rng.randbytes(MIB),
        }
        for name, data in cases.items():
            with self.subTest(input=name):
                self.write("in.fec", data)
                run = self.trovek("in.fec", "out.csv")
                self.assertMalformedReportsOnly(run)
                numbers = [int(line.split(b": line ")[1].split(b":")[0]) for line in run.stderr.splitlines()]
                self.assertEqual(numbers, sorted(set(numbers)))
                check_records(self, self.read("out.csv"))




def stored_zip(names):
    """An archive of empty stored members, written directly: zipfile would
    take minutes over a million."""
    local, central = [], []
    offset = 0
    for name in names:
        name = name.encode()
        header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 1 << 11, 0, 0, 0, 0, 0, 0, len(name), 0) + name
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 1 << 11, 0, 0, 0, 0, 0, 0,
                                   len(name), 0, 0, 0, 0, 0o644 << 16, offset) + name)
        local.append(header)
        offset += len(header)
    directory = b"".join(central)
    count = len(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count & 0xFFFF, count & 0xFFFF, len(directory), offset, 0)
    return b"".join(local) + directory + end


SMALL = b"a" + FS + b"b\r\n"
SMALL_CSV = b"a,b\r\n"
MILLION = 1_000_000
_million = {}


def million_member_archive():
    """A path to an archive of a million empty members, 2026/0000000.fec
    and on, and a last one whose name differs from the first only in case,
    which refuses the whole run once it is planned."""
    if "path" not in _million:
        folder = tempfile.mkdtemp(prefix="trovek-e2e-million-")
        _million["folder"] = folder
        _million["path"] = os.path.join(folder, "day.zip")
        names = [f"2026/{i:07d}.fec" for i in range(MILLION)] + ["2026/0000000.FEC"]
        with open(_million["path"], "wb") as f:
            f.write(stored_zip(names))
    return _million["path"]


class Archives(Workdir):
    def run_archive(self, members):
        self.write("day.zip", zip_of(members))
        return self.trovek("day.zip")

    def test_names_windows_keeps_or_cannot_hold_are_refused_on_every_system(self):
        refused = ["CON.fec", "nul.fec", "sub/COM1.fec", "Lpt\u00b2.fec", "aux.v2.fec", "q?.fec", "a<b>.fec",
                   "pipe|.fec", 'dq".fec', "st*r.fec", "x" * 252 + ".fec", "b/" + "a/" * 600 + "x.fec"]
        run = self.run_archive([(name, SMALL) for name in refused] + [("good.fec", SMALL)])
        self.assertEqual(run.returncode, 1, run.stderr)
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), len(refused), lines)
        for name, line in zip(refused, lines):
            self.assertTrue(line.startswith(f"trovek: day.zip: {name}: ") and line.endswith("member passed over"),
                            line[:300])
        self.assertEqual(self.files(), ["day.zip", "day/good.csv"])
        self.assertEqual(self.read("day/good.csv"), SMALL_CSV)

    def test_names_that_are_one_file_on_windows_refuse_the_run(self):
        cases = [
            ("\u00c4.fec", "\u00e4.fec"),          # A and a with diaeresis
            ("\u0394/x.fec", "\u03b4/X.fec"),      # Greek delta, a folder
            ("\u0416.fec", "\u0436.fec"),          # Cyrillic zhe
            ("\u01c4.fec", "\u01c6.fec"),          # DZ with caron
        ]
        for first, second in cases:
            with self.subTest(first=first):
                run = self.run_archive([(first, SMALL), (second, SMALL)])
                self.assertEqual(run.returncode, 1)
                self.assertIn(f"members {first} and {second} would both be written to", run.stderr.decode())
                self.assertEqual(self.files(), ["day.zip"])
                self.clear()

    @unittest.skipUnless(os.name == "posix", "makes symbolic links, which wine shows the Windows build as links")
    def test_nothing_is_written_through_a_link_inside_the_output_folder(self):
        os.makedirs(self.path("day"))
        os.makedirs(self.path("elsewhere"))
        os.symlink("../elsewhere", self.path("day/sub"))
        os.symlink("../elsewhere", self.path("day/deep"))
        run = self.run_archive([("sub/x.fec", SMALL), ("deep/er/y.fec", SMALL), ("good.fec", SMALL)])
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(sorted(run.stderr.decode().splitlines()), [
            "trovek: day/deep/er/y.csv: day/deep is a link; nothing is written through a link inside the "
            "output folder",
            "trovek: day/sub/x.csv: day/sub is a link; nothing is written through a link inside the output folder",
        ])
        self.assertEqual(os.listdir(self.path("elsewhere")), [])
        self.assertEqual(self.read("day/good.csv"), SMALL_CSV)

        # Nor through one found where a member's file is first written, its
        # temporary name: the shell's process id is trovek's once it execs.
        self.clear()
        self.write("kept.fec", SMALL)
        self.write("day.zip", zip_of([("a.fec", SMALL)]))
        run = subprocess.run(["sh", "-c", 'mkdir day && ln -s ../kept.fec "day/.trovek-$$-0" && exec "$0" day.zip',
                              Program.binary], cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertRegex(run.stderr.decode(), r"^trovek: day/a.csv: day/\.trovek-[0-9]+-0 is a link; nothing is "
                                              r"written through a link inside the output folder\n$")
        self.assertEqual(self.read("kept.fec"), SMALL)

    @posix_only
    def test_a_read_fault_of_the_archive_names_the_archive_and_member(self):
        if shutil.which("strace") is None:
            self.skipTest("needs strace to inject a read fault")
        self.write("day.zip", zip_of([("a.fec", SMALL * 1000)]))
        # The last positional read is of the member's data: the directory
        # and local header are read first. strace counts each thread's calls.
        trace = self.path("trace")
        subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=pread64", Program.binary, "day.zip", "-"],
                       cwd=self.dir, capture_output=True, timeout=60, check=True, env=traced_environment())
        with open(trace) as f:
            threads = [line.split()[0] for line in f if "pread64(" in line]
        last = threads.count(threads[-1])
        run = subprocess.run(["strace", "-f", "-o", os.devnull, "-e", f"inject=pread64:error=EIO:when={last}",
                              Program.binary, "day.zip", "-"], cwd=self.dir, capture_output=True, timeout=60,
                             env=traced_environment())
        self.assertEqual((run.returncode, run.stdout), (1, b""))
        self.assertEqual(run.stderr, b"trovek: day.zip: a.fec: Input/output error\n")

    @posix_only
    def test_a_million_members_plan_in_bounded_memory(self):
        if Program.sanitized:
            self.skipTest("memory is measured on the normal build")
        if not os.path.exists("/usr/bin/time"):
            self.skipTest("needs GNU time to measure peak memory")
        archive = million_member_archive()
        run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", self.path("peak"), Program.binary, archive,
                              self.path("out")], capture_output=True, timeout=600)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode().splitlines(), [
            f"trovek: {archive}: members 2026/0000000.fec and 2026/0000000.FEC would both be written to "
            f"{self.path('out')}/2026/0000000.csv; nothing converted"])
        peak = int(self.read("peak").split()[-1]) * 1024
        print(f"a million members planned in {peak / MIB:.0f} MiB at the peak", file=sys.stderr)
        self.assertLess(peak, 400 * MIB)
        self.assertFalse(os.path.exists(self.path("out")))

    @posix_only
    def test_a_stop_signal_ends_planning_at_once(self):
        archive = million_member_archive()
        proc = subprocess.Popen([Program.binary, archive, self.path("out")], stderr=subprocess.PIPE)
        try:
            # Once it has read a megabyte, it is reading or planning the
            # directory, a few seconds' work.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and proc.poll() is None:
                with open(f"/proc/{proc.pid}/io") as counters:
                    if int(dict(line.split(": ") for line in counters.read().splitlines())["rchar"]) > MIB:
                        break
                time.sleep(0.001)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=60), -signal.SIGTERM)
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()


def remove_million():
    if "folder" in _million:
        shutil.rmtree(_million["folder"], ignore_errors=True)


if __name__ == "__main__":
    atexit.register(remove_million)
    main()
