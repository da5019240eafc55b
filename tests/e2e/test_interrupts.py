#!/usr/bin/env python3
"""Interrupted runs: records are fed one by one through a FIFO, each awaited in
the output, and a signal ends the run at some point. The output must then hold
exactly the records fed so far, whole and in order, and the process must end
as that signal ends it.

    test_interrupts.py --binary PATH [--sanitized]
"""

import contextlib
import fcntl
import gzip
import itertools
import os
import random
import shutil
import signal
import struct
import subprocess
import termios
import time
import zipfile

from support import FS, Program, Workdir, main, posix_only


def record(i):
    # Long enough that a few hundred of them pass the output's flush threshold.
    return b"R%04d" % i + FS + b" Smith, John " + FS + b'say "hi"' + FS + b"x" * 200 + b"\r\n"


def converted(i):
    return b"R%04d" % i + b',"Smith, John",say \'hi\',' + b"x" * 200 + b"\r\n"


class Run(Workdir):
    """Runs of the program that are stopped part-way."""

    def wait_for_output(self, proc, expected, seconds=20):
        deadline = time.monotonic() + seconds
        got = None
        while time.monotonic() < deadline:
            if os.path.exists(self.path("out.csv")):
                got = self.read("out.csv")
                if got == expected:
                    return
            if proc.poll() is not None:
                break
            time.sleep(0.005)
        self.fail(f"output never reached {len(expected)} bytes (has {None if got is None else len(got)}), "
                  f"program status {proc.poll()}")


class Interrupted(Run):
    def interrupt_after(self, count, sig, partial=b""):
        """Feeds `count` records then `partial` (a line with no end yet), sends `sig`."""
        os.mkfifo(self.path("in.fec"))
        proc = subprocess.Popen([Program.binary, "in.fec", "out.csv"], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            with open(self.path("in.fec"), "wb", buffering=0) as fifo:
                expected = b""
                for i in range(count):
                    fifo.write(record(i))
                    expected += converted(i)
                    self.wait_for_output(proc, expected)
                if partial:
                    fifo.write(partial)
                    time.sleep(0.2)  # let the program read it and wait for more
                proc.send_signal(sig)
                status = proc.wait(timeout=20)
            self.assertEqual(status, -sig)
            if count == 0:
                # The program may not have created its output yet.
                self.assertFalse(os.path.exists(self.path("out.csv")) and self.read("out.csv"))
            else:
                self.assertEqual(self.read("out.csv"), expected)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stderr.close()

    @posix_only
    def test_signal_at_several_points(self):
        cases = [
            (0, signal.SIGTERM, b""),
            (1, signal.SIGTERM, b""),
            (3, signal.SIGTERM, b"R9999" + FS + b"half a rec"),
            (7, signal.SIGTERM, b"\r"),  # a CR whose LF may still come
            (400, signal.SIGTERM, b""),  # past the size at which output is written in bulk
            (2, signal.SIGINT, b""),
            (2, signal.SIGHUP, b'"open quote' + FS),
        ]
        for count, sig, partial in cases:
            with self.subTest(records=count, signal=sig.name, partial=partial):
                self.interrupt_after(count, sig, partial)
                for name in ("in.fec", "out.csv"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))

    @posix_only
    def test_signal_while_a_regular_file_converts_in_parallel(self):
        """A regular file is read ahead and converted on several threads, and
        a gzip file as its inflater hands its bytes over: a signal stops the
        reading, and what was read is written whole and in order before the
        process ends by the signal."""
        count = 300000
        data = b"".join(record(i % 10000) for i in range(count))
        self.write("in.fec", data)
        self.write("in.fec.gz", gzip.compress(data, 1))
        expected = b"".join(converted(i % 10000) for i in range(count))
        for name, delay in itertools.product(("in.fec", "in.fec.gz"), (0.0, 0.02, 0.08)):
            with self.subTest(input=name, delay=delay):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                proc = subprocess.Popen([Program.binary, name, "out.csv"], cwd=self.dir,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                while proc.poll() is None and not os.path.exists(self.path("out.csv")):
                    time.sleep(0.001)
                time.sleep(delay)
                proc.send_signal(signal.SIGTERM)
                status = proc.wait(timeout=60)
                proc.stderr.close()
                got = self.read("out.csv")
                self.assertIn(status, (-signal.SIGTERM, 0))
                if status == 0:
                    self.assertEqual(got, expected)
                else:
                    # A signal after the last read still ends the run as the
                    # signal, with every record written.
                    self.assertLessEqual(len(got), len(expected))
                    self.assertEqual(got, expected[:len(got)])
                    self.assertTrue(got == b"" or got.endswith(b"\r\n"))


class StoppedArchive(Workdir):
    """An archive of many members converts on every processor, each member
    into a file under a temporary name, and into tables the same, of more
    kinds than are open at once (so tables are closed and opened again). A
    stop signal may come at any moment, and no temporary file may outlive
    it, however the threads are placed when it comes; nor may a table, but
    when every table was named before it came."""

    MEMBERS = 240
    RUNS = 36  # for each mode, the three signals in turn

    def setUp(self):
        super().setUp()
        with zipfile.ZipFile(self.path("day.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            for m in range(self.MEMBERS):
                archive.writestr(f"m{m:03}/{m}.fec", b"".join(record(m * 7 + i) for i in range(300)))

    def run_and_stop(self, args, delay, sig):
        """Runs trovek with `args`, sends `sig` after `delay` seconds; gives
        the status."""
        proc = subprocess.Popen([Program.binary, *args], cwd=self.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        with reaped(proc):
            time.sleep(delay)
            proc.send_signal(sig)
            status = proc.wait(timeout=60)
            self.assertIn(proc.stderr.read(), (b"", None))
        return status

    @posix_only
    def test_no_temporary_file_outlives_a_stop(self):
        seed = random.randrange(1 << 30)
        draw = random.Random(seed)
        signals = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
        for mode, args, output in (("folder", ["day.zip", "out"], "out"), ("tables", ["--tables=t", "day.zip"], "t")):
            # Delays spread over a whole run's time, measured first.
            started = time.monotonic()
            self.assertEqual(subprocess.run([Program.binary, *args], cwd=self.dir, capture_output=True).returncode, 0)
            whole = time.monotonic() - started
            every_table = sorted(os.listdir(self.path(output)))
            shutil.rmtree(self.path(output))
            stopped = 0
            for run in range(self.RUNS):
                sig, delay = signals[run % 3], draw.uniform(0, whole)
                with self.subTest(mode=mode, signal=sig.name, delay=f"{delay:.4f}", seed=seed):
                    status = self.run_and_stop(args, delay, sig)
                    self.assertIn(status, (-sig, 0))
                    stopped += status == -sig
                    left = [name for name in self.files() if os.path.basename(name).startswith(".trovek-")]
                    self.assertEqual(left, [])
                    if mode == "tables" and status != 0 and os.path.exists(self.path(output)):
                        self.assertIn(sorted(os.listdir(self.path(output))), ([], every_table))
                if os.path.exists(self.path(output)):
                    shutil.rmtree(self.path(output))
            # Most runs are stopped part-way, and the checks above then mean something.
            self.assertGreater(stopped, 0, mode)


@contextlib.contextmanager
def reaped(proc):
    """Kills `proc` if the block leaves it running, and reaps it."""
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stderr.close()


class Stalled(Run):
    """A run that waits on a pipe whose other end does nothing: a signal ends
    it all the same, as the signal ends a process."""

    COUNT = 20000  # some 4 MB of records: more than any pipe holds

    def assertEndsBySigterm(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=20), -signal.SIGTERM)
        self.assertEqual(proc.stderr.read(), b"")

    def fill_and_stop(self, args, expected):
        """Runs trovek with `args` writing to a FIFO whose reader opened it
        and reads nothing; once the FIFO is full, sends SIGTERM. Returns what
        the reader then finds."""
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            with open(fifo, "wb") as writer:
                proc = subprocess.Popen([Program.binary, *args], cwd=self.dir, stdout=writer,
                                        stderr=subprocess.PIPE)
            with reaped(proc):
                # Stalled: bytes wait in the FIFO and their count stands still.
                last, since = -1, time.monotonic()
                while time.monotonic() - since < 0.5:
                    self.assertIsNone(proc.poll(), "ended before its output filled")
                    unread = struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0]
                    if unread != last or unread == 0:
                        last, since = unread, time.monotonic()
                    time.sleep(0.01)
                self.assertEndsBySigterm(proc)
            got = b""
            while part := os.read(reader, 1 << 16):
                got += part
        finally:
            os.close(reader)
            os.remove(fifo)
        # What the reader got is the start of the output; a pipe's last
        # record may be cut short.
        self.assertGreater(len(got), 0)
        self.assertLess(len(got), len(expected))
        self.assertEqual(got, expected[:len(got)])

    @posix_only
    def test_a_signal_ends_a_run_whose_output_is_never_read(self):
        data = b"".join(record(i % 10000) for i in range(self.COUNT))
        expected = b"".join(converted(i % 10000) for i in range(self.COUNT))
        self.write("big.fec", data)
        self.write("big.fec.gz", gzip.compress(data, 1))
        with zipfile.ZipFile(self.path("day.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("a.fec", data)
        # A file read in parallel, a stream read as it is inflated, an archive.
        for args in (["big.fec", "-"], ["big.fec.gz", "-"], ["day.zip", "-"]):
            with self.subTest(args=args):
                self.fill_and_stop(args, expected)

    @posix_only
    def test_a_signal_ends_a_run_whose_input_never_comes(self):
        """Standard input a pipe whose writer keeps it open and writes no
        more: the records of what came are in the output, whole."""
        read_end, write_end = os.pipe()
        try:
            proc = subprocess.Popen([Program.binary, "-", "out.csv"], cwd=self.dir, stdin=read_end,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            os.close(read_end)
            read_end = None
            with reaped(proc):
                os.write(write_end, record(0) + record(1) + b"R0002" + FS + b"half")
                expected = converted(0) + converted(1)
                self.wait_for_output(proc, expected)
                self.assertEndsBySigterm(proc)
            self.assertEqual(self.read("out.csv"), expected)
        finally:
            os.close(write_end)
            if read_end is not None:
                os.close(read_end)


if __name__ == "__main__":
    main()
