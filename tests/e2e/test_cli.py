#!/usr/bin/env python3
"""End-to-end tests: run the built trovek in a temporary folder on small files.

    test_cli.py --binary PATH [--launcher CMD] [--windows] [--sanitized] [unittest options]

The options are those of support.py. The Windows tests cover what only the
Windows build does: both separators in names, names outside the ANSI code
page, case-insensitive identity of files.
"""

import contextlib
import gzip
import itertools
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time
import unittest
import zipfile

from support import FS, Program, Workdir, main, posix_only, skip_unless, traced_environment, windows_only

# select() on pipes; the program itself may run under a launcher.
posix_host = skip_unless(lambda: os.name == "posix", "needs a POSIX host")

CHANGELOG = os.path.join(os.path.dirname(__file__), "..", "..", "doc", "changelog")

USAGE = (b"trovek: converts an FS-separated .fec file to CSV\r\n"
         b"Usage: trovek 123.fec [out.csv]\r\n"
         b"if the second parameter is specified, that will be used as the output\r\n"
         b"if not, 123.csv will be the output\r\n")


# What trovek says when it is given more names than one input and one output.
MORE_THAN_TWO_NAMES = ("more than two names: trovek converts one input into one output (several into tables "
                       "with --tables=FOLDER; a folder of files with the README's recipe, \"A folder of files\")")

# Why an existing file is not an output: it is named, or its first bytes are, as a filing's.
NAMED_AS_A_FILING = ("is an existing file named as a filing (.fec, .gz or .zip), or a link to one; refusing to "
                     "write CSV over it: name a .csv file as the output, or - for standard output")
HEADED_AS_A_FILING = ("is an existing gzip or zip file (by its first bytes), or a link to one; refusing to write "
                      "CSV over it: name a .csv file as the output, or - for standard output")
IS_THE_INPUT = "is the input file; refusing to overwrite it: name another output"
NOT_A_FOLDER = "exists and is not a folder: an archive converts into a folder, new or existing"


def read_within(stream, count, seconds):
    """Up to `count` bytes from a pipe, as many as arrive within `seconds`."""
    data = b""
    deadline = time.monotonic() + seconds
    while len(data) < count and select.select([stream], [], [], max(0, deadline - time.monotonic()))[0]:
        part = os.read(stream.fileno(), count - len(data))
        if not part:
            break
        data += part
    return data


def console_text(shown):
    """What a console drawn on a terminal shows, its escapes taken out: wine
    draws a blank as a cursor move."""
    text = re.sub(rb"\x1b\[([0-9]*)C", lambda m: b" " * int(m.group(1) or 1), shown)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", text).decode(errors="replace")


def windows_path(path):
    """An absolute path as a Windows program sees it: wine shows the Unix root as drive Z:."""
    return path if os.name == "nt" else "Z:" + path.replace("/", "\\")


class CommandLine(Workdir):
    def test_usage_without_arguments(self):
        run = self.trovek()
        self.assertEqual(run.stdout, USAGE)
        self.assertEqual(run.returncode, 255)
        self.assertEqual(self.files(), [])

    def test_output_names(self):
        cases = [("data.v2.fec", "data.csv"), ("123", "123.csv"), ("./in/x.fec", "in/x.csv"),
                 ("in.d/x.y.fec", "in.d/x.csv"), (".hidden.fec", ".hidden.csv")]
        for given, expected in cases:
            with self.subTest(given=given):
                self.write(given, b"a" + FS + b"b\n")
                run = self.trovek(given)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertEqual(self.read(expected), b"a,b\r\n")

    def test_help_and_version_as_the_only_argument(self):
        self.write("-h.fec", b"dash" + FS + b"named\n")
        self.write("--help", b"a file" + FS + b"named --help\n")
        version = re.search(r"^trovek \(([0-9.]+)\)", open(CHANGELOG, encoding="utf-8").read()).group(1)
        for args in (["--help"], ["-h"]):
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertIn(b"Usage: trovek [--only=PATTERNS] INPUT [OUTPUT]", run.stdout)
                self.assertIn(b"- reads standard input", run.stdout)
                # Read on an 80-column terminal without a line wrapped.
                self.assertLessEqual(max(len(line) for line in run.stdout.splitlines()), 79)
        run = self.trovek("--version")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, f"trovek {version}\n".encode(), b""))
        # Every other argument is a name.
        for args, output in ((["-h.fec"], "-h.csv"), (["./--help", "help.csv"], "help.csv")):
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertTrue(self.read(output).endswith(b"\r\n"))

    def test_second_argument_is_the_output(self):
        self.write("in.fec", b"x\n")
        run = self.trovek("in.fec", "result")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        self.assertEqual(self.files(), ["in.fec", "result"])
        self.assertEqual(self.read("result"), b"x\r\n")

    def test_more_than_two_names_convert_nothing(self):
        # `trovek *.fec.gz` on three filings: none is converted, and the third
        # is not quietly dropped.
        for name in ("a.fec.gz", "b.fec.gz", "c.fec.gz"):
            self.write(name, gzip.compress(name.encode() + FS + b"x\n"))
        with zipfile.ZipFile(self.path("day.zip"), "w") as archive:
            archive.writestr("m.fec", b"m\n")
        before = {name: self.read(name) for name in self.files()}
        for args in (["a.fec.gz", "new.csv", "c.fec.gz"], ["a.fec.gz", "b.fec.gz", "c.fec.gz", "d"],
                     ["day.zip", "out", "c.fec.gz"], ["--threads=2", "--range=0-5", "a.fec.gz", "x.csv", "c.fec.gz"]):
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stdout), (255, b""))
                self.assertEqual(run.stderr.decode(), "trovek: c.fec.gz: " + MORE_THAN_TWO_NAMES + "\n")
                self.assertEqual({name: self.read(name) for name in self.files()}, before)


class Records(Workdir):
    def test_conversion_rules(self):
        cases = [
            (b"ID1" + FS + b"ABC" + FS + b"8.0\r\n", b"ID1,ABC,8.0\r\n"),
            (b"\n \t \r\n", b""),
            (b"#note" + FS + b"x\n   #note\n", b""),
            (FS + b"#x", b",#x\r\n"),
            (FS + FS, b",,\r\n"),
            (b"A" + FS + b"Smith, John" + FS + b'say "hi"', b'A,"Smith, John",say \'hi\'\r\n'),
            (b" a " + FS + b" b ", b"a,b\r\n"),
            (b"one\ntwo\rthree\r\nlast", b"one\r\ntwo\r\nthree\r\nlast\r\n"),
            (b"a" + FS + b"b\x1ac\nd\n", b"a,b\r\n"),
            (b"\x85\xa0\xff" + FS + b"caf\xc3\xa9", b"\x85\xa0\xff,caf\xc3\xa9\r\n"),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(self.convert(data), expected)

    def test_the_shipped_example_converts_to_the_shipped_csv(self):
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        with open(os.path.join(examples, "sample.fec"), "rb") as f:
            sample = f.read()
        with open(os.path.join(examples, "sample.csv"), "rb") as f:
            self.assertEqual(self.convert(sample), f.read())

    def test_nul_bytes_are_written_whole(self):
        self.assertEqual(self.convert(b"a,b\0c\n\0\n"), b'"a,b\0c"\r\n\0\r\n')

    def test_empty_input_gives_empty_output(self):
        self.assertEqual(self.convert(b""), b"")

    def test_malformed_line_is_skipped_and_reported(self):
        self.write("in.fec", b'ok\r\n"ab",c\r\nnext\r\n"x"\0y\n')
        run = self.trovek("in.fec")
        self.assertEqual(run.returncode, 2)
        self.assertEqual(self.read("in.csv"), b"ok\r\nnext\r\n")
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2)
        for line, number in zip(lines, ("2", "4")):
            self.assertTrue(line.startswith(f"trovek: in.fec: line {number}: "), line)
        self.assertEqual(run.stdout, b"")


class FileErrors(Workdir):
    def assertRefused(self, run, name):
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        message = run.stderr.decode(errors="replace")
        self.assertTrue(message.startswith(f"trovek: {name}: "), message)
        self.assertGreater(len(message.strip()), len(f"trovek: {name}: "), message)

    def test_unreadable_input_leaves_the_output_alone(self):
        os.mkdir(self.path("folder.fec"))
        self.write("old.csv", b"earlier work\r\n")
        for name in ("missing.fec", "folder.fec"):
            with self.subTest(input=name):
                self.assertRefused(self.trovek(name, "old.csv"), name)
                self.assertEqual(self.read("old.csv"), b"earlier work\r\n")
                self.assertRefused(self.trovek(name), name)
                self.assertNotIn(name.replace(".fec", ".csv"), self.files())

    @posix_only
    def test_input_without_permission(self):
        if os.geteuid() == 0:
            self.skipTest("permissions do not bind root")
        self.write("locked.fec", b"x\n")
        os.chmod(self.path("locked.fec"), 0)
        self.assertRefused(self.trovek("locked.fec"), "locked.fec")
        self.assertNotIn("locked.csv", self.files())

    def test_output_in_a_missing_folder(self):
        self.write("in.fec", b"x\n")
        self.assertRefused(self.trovek("in.fec", "no/such/out.csv"), "no/such/out.csv")

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_full_disk(self):
        self.write("in.fec", b"a" + FS + b"b\n" * 100000)
        with open("/dev/full", "wb") as full:
            for args, stdout, name in ((["in.fec", "/dev/full"], subprocess.PIPE, "/dev/full"),
                                       (["in.fec", "-"], full, "standard output")):
                with self.subTest(args=args):
                    run = self.trovek(*args, stdout=stdout)
                    self.assertEqual((run.returncode, run.stderr.decode()),
                                     (1, f"trovek: {name}: No space left on device\n"))

    @posix_only
    def test_a_failed_write_leaves_whole_records(self):
        # Records of many lengths, so that the limit falls inside one.
        data = b"".join(b"%d" % i + FS + b"Smith, J" + b"x" * (i % 37) + FS + b" pad \n" for i in range(60000))
        self.write("in.fec", data)
        self.write("in.fec.gz", gzip.compress(data, 1))
        with zipfile.ZipFile(self.path("day.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("a.fec", data)
        self.assertEqual(self.trovek("in.fec", "whole.csv").returncode, 0)
        whole = self.read("whole.csv")
        limit = 1 << 20
        assert len(whole) > 2 * limit
        mounted, cap_file_size = self.small_disks(limit)
        # A cut back that fails itself: told, since the output may then end in a torn record.
        strace = shutil.which("strace")
        if strace and subprocess.run([strace, "-qq", "-o", os.devnull, "true"], capture_output=True).returncode:
            strace = None  # not allowed to trace here
        failing_cut = [strace, "-f", "-qq", "-o", os.devnull, "-e", "inject=ftruncate:error=EIO"] if strace else []
        torn = "; the output may end in a torn record: cutting it back to its last whole record failed " \
               "(Input/output error)"

        disks = [("small/", None, "No space left on device"), ("", cap_file_size, "File too large")]
        # The input (a file read in parallel, a pipe, a gzip stream, an archive), the output named, the file
        # written and the name the message gives it, whether the cut back fails.
        runs = [(source, output, file, name, False)
                for source in ("in.fec", "-", "in.fec.gz")
                for output, file, name in (("{}out.csv", "{}out.csv", "{}out.csv"),
                                           ("-", "{}out.csv", "standard output"))]
        runs += [("day.zip", "{}out", "{}out/a.csv", "{}out/a.csv", False),
                 ("day.zip", "-", "{}out.csv", "standard output", False)]
        runs += [("in.fec", output, file, name, True) for _, output, file, name, _ in runs[:2] if strace]
        for (folder, limiter, reason), (source, output, file, name, cut_fails) in itertools.product(disks, runs):
            if folder and not mounted:
                continue  # no tmpfs to fill where the tests may not mount one
            output, file, name = output.format(folder), file.format(folder), name.format(folder)
            with self.subTest(input=source, output=output, file=file, cut_fails=cut_fails), \
                    open(self.path("in.fec"), "rb") as infile, contextlib.ExitStack() as files:
                stdout = files.enter_context(open(self.path(file), "wb")) if output == "-" else subprocess.DEVNULL
                run = subprocess.run([*(failing_cut if cut_fails else []), Program.binary, source, output],
                                     cwd=self.dir, timeout=60, stdin=infile, stdout=stdout, stderr=subprocess.PIPE,
                                     preexec_fn=limiter, env=traced_environment() if cut_fails else None)
                self.assertEqual((run.returncode, run.stderr.decode()),
                                 (1, f"trovek: {name}: {reason}{torn if cut_fails else ''}\n"))
                got = self.read(file)
                self.assertTrue(whole.startswith(got), f"{len(got)} bytes, ending {got[-20:]!r}")
                self.assertEqual(got.endswith(b"\r\n"), not cut_fails, f"{len(got)} bytes, ending {got[-20:]!r}")
                self.assertGreater(len(got), limit // 2)
            if source == "day.zip" and output != "-":
                shutil.rmtree(self.path(output))
            elif os.path.exists(self.path(file)):
                os.remove(self.path(file))

        # Standard output appended to (>>) is shared with others' writes: never cut back.
        self.write("out.csv", b"earlier\r\n")
        with open(self.path("out.csv"), "ab") as outfile:
            run = subprocess.run([Program.binary, "in.fec", "-"], cwd=self.dir, timeout=60, stdout=outfile,
                                 stderr=subprocess.PIPE, preexec_fn=cap_file_size)
        self.assertEqual((run.returncode, run.stderr.decode()), (1, "trovek: standard output: File too large\n"))
        self.assertEqual(len(self.read("out.csv")), limit)

    @posix_only
    def test_line_too_long_for_memory(self):
        if Program.sanitized:
            self.skipTest("a sanitized build needs more address space than the limit allows")
        import resource
        limit = 160 << 20

        def cap_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.write("in.fec", b"a" + FS + b"b\n" + b"x" * (limit // 2) + b"\n")
        run = subprocess.run([Program.binary, "in.fec"], cwd=self.dir, capture_output=True, timeout=60,
                             preexec_fn=cap_memory)
        self.assertRefused(run, "in.fec")
        self.assertEqual(self.read("in.csv"), b"a,b\r\n")

    def test_output_that_is_the_input_is_refused(self):
        self.write("x.csv", b"a" + FS + b"b\n")
        os.mkdir(self.path("sub"))
        for args in (["x.csv"], ["x.csv", "./x.csv"], ["x.csv", "sub/../x.csv"]):
            with self.subTest(args=args):
                self.assertRefused(self.trovek(*args), args[-1])
                self.assertEqual(self.read("x.csv"), b"a" + FS + b"b\n")

    def test_standard_stream_that_is_the_input_is_refused(self):
        data = b"a" + FS + b"b\n"
        self.write("x.fec", data)
        cases = [  # arguments, standard input and standard output on x.fec (appending), the name refused
            (["x.fec", "-"], False, True, "standard output"),
            (["-", "-"], True, True, "standard output"),
            (["-", "x.fec"], True, False, "x.fec"),
            (["-", "./sub/../x.fec"], True, False, "./sub/../x.fec"),
        ]
        os.mkdir(self.path("sub"))
        for args, from_input, onto_input, name in cases:
            with self.subTest(args=args), contextlib.ExitStack() as files:
                stdin = files.enter_context(open(self.path("x.fec"), "rb")) if from_input else subprocess.DEVNULL
                stdout = files.enter_context(open(self.path("x.fec"), "ab")) if onto_input else subprocess.PIPE
                run = self.trovek(*args, stdin=stdin, stdout=stdout)
                self.assertEqual((run.returncode, run.stderr.decode()),
                                 (1, f"trovek: {name}: {IS_THE_INPUT}\n"))
                self.assertEqual(self.read("x.fec"), data)

    def test_an_existing_filing_is_never_an_output(self):
        # A shell pattern that matches two or three filings makes the second
        # the output: an existing file named as a filing (any case), or whose
        # first bytes are a gzip or zip header, is never written over.
        with zipfile.ZipFile(self.path("day.zip"), "w") as archive:
            archive.writestr("m.fec", b"m\n")
        zipped = self.read("day.zip")
        inputs = {name: name.encode() + FS + b"x\n" for name in ("2026a.fec", "2026b.fec", "2026c.fec")}
        inputs.update({"OLD.FEC": b"old" + FS + b"work\n", "x.fec.gz": gzip.compress(b"x\n"),
                       "y.fec.GZ": gzip.compress(b"y\n"), "day.zip": zipped, "DAY2.Zip": zipped,
                       "gzip.csv": gzip.compress(b"g\n"), "zip.dat": zipped, "empty.zip.csv": zipped[-22:]})
        pattern = lambda prefix: sorted(n for n in inputs if n.startswith(prefix))
        cases = [  # arguments; the name refused and why (None: converted)
            (pattern("2026"), "2026b.fec", MORE_THAN_TWO_NAMES, 255),
            (pattern("2026")[:2], "2026b.fec", NAMED_AS_A_FILING, 1),
            (["2026a.fec", "OLD.FEC"], "OLD.FEC", NAMED_AS_A_FILING, 1),
            (["x.fec.gz", "y.fec.GZ"], "y.fec.GZ", NAMED_AS_A_FILING, 1),
            (["2026a.fec", "DAY2.Zip"], "DAY2.Zip", NAMED_AS_A_FILING, 1),
            (["2026a.fec", "gzip.csv"], "gzip.csv", HEADED_AS_A_FILING, 1),
            (["x.fec.gz", "zip.dat"], "zip.dat", HEADED_AS_A_FILING, 1),
            (["2026a.fec", "empty.zip.csv"], "empty.zip.csv", HEADED_AS_A_FILING, 1),
            (["day.zip", "DAY2.Zip"], "DAY2.Zip", NOT_A_FOLDER, 1),
            (["day.zip", "day.zip"], "day.zip", NOT_A_FOLDER, 1),
            (["2026a.fec", "new.fec"], None, None, 0),
            (["2026a.fec", "new.gz"], None, None, 0),
        ]
        for args, refused, reason, status in cases:
            with self.subTest(args=args):
                for name, data in inputs.items():
                    self.write(name, data)
                run = self.trovek(*args)
                for name, data in inputs.items():
                    self.assertEqual(self.read(name), data, name)
                if refused:
                    self.assertEqual((run.returncode, run.stdout, run.stderr.decode()),
                                     (status, b"", f"trovek: {args[2] if status == 255 else refused}: {reason}\n"))
                    self.assertEqual(self.files(), sorted(inputs))
                else:
                    self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                    self.assertEqual(self.read(args[1]), b"2026a.fec,x\r\n")
                    os.remove(self.path(args[1]))

    @posix_only
    def test_the_readme_folder_recipe_keeps_every_input(self):
        readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            recipe = next(line for line in f if "xargs" in line and line.startswith("find "))
        # Input name, and the output the recipe names from it.
        cases = [("a.1.fec", "a.1.csv", b"one"), ("a.2.fec", "a.2.csv", b"two"), ("b.fec", "b.csv", b"three"),
                 ("UPPER.FEC", "UPPER.csv", b"four")]
        for name, _, text in cases:
            self.write(f"filings/{name}", text + FS + b"1\n")
        env = dict(os.environ, PATH=os.path.dirname(Program.binary) + os.pathsep + os.environ["PATH"])
        run = subprocess.run(["sh", "-c", recipe], cwd=self.dir, env=env, capture_output=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        for _, output, text in cases:
            self.assertEqual(self.read(f"filings/{output}"), text + b",1\r\n")
        self.assertEqual(len(self.files()), 2 * len(cases))

    @unittest.skipUnless(os.path.exists("/dev/null"), "no /dev/null")
    def test_a_device_read_and_written_at_once_is_not_the_input(self):
        # As a terminal is, in an interactive `trovek - -`.
        with open("/dev/null", "r+b") as null:
            run = self.trovek("-", "-", stdin=null, stdout=null)
        self.assertEqual((run.returncode, run.stderr), (0, b""))

    @posix_only
    def test_output_that_is_a_link_to_the_input_is_refused(self):
        self.write("in.fec", b"a\n")
        os.symlink("in.fec", self.path("soft.csv"))
        os.link(self.path("in.fec"), self.path("hard.csv"))
        for name in ("soft.csv", "hard.csv"):
            self.assertRefused(self.trovek("in.fec", name), name)
            self.assertEqual(self.read("in.fec"), b"a\n")

    @posix_only
    def test_output_that_links_to_a_filing_is_refused(self):
        self.write("a.fec", b"a\n")
        filings = {"b.fec": b"b\n", "c.FEC.gz": gzip.compress(b"c\n"), "d.dat": gzip.compress(b"d\n")}
        for name, data in filings.items():
            self.write(name, data)
        for link, target, reason in (("sl.csv", "b.fec", NAMED_AS_A_FILING), ("gl.csv", "c.FEC.gz", NAMED_AS_A_FILING),
                                     ("dl.csv", "d.dat", HEADED_AS_A_FILING)):
            with self.subTest(link=link):
                os.symlink(target, self.path(link))
                run = self.trovek("a.fec", link)
                self.assertEqual((run.returncode, run.stderr.decode()), (1, f"trovek: {link}: {reason}\n"))
                self.assertEqual(self.read(target), filings[target])

    @posix_only
    def test_a_name_with_control_bytes_is_quoted_on_one_line(self):
        """A message names a file whose name holds a control byte as a shell
        would take it back, on one line; any other name as it is."""
        malformed = b'"q",x\n'
        cases = [
            # (name, contents or None for missing, how the message names it)
            ("a\nb.fec", None, "'a'$'\\n''b.fec'"),
            ("a\nb.fec", malformed, "'a'$'\\n''b.fec'"),
            ("\x1b[2J\t'x'.fec", malformed, "''$'\\033''[2J'$'\\t'\\''x'\\''.fec'"),
            ("it's.fec", malformed, "it's.fec"),
        ]
        for name, contents, shown in cases:
            with self.subTest(name=name, missing=contents is None):
                if contents is not None:
                    self.write(name, contents)
                run = self.trovek(name, "out.csv")
                self.assertEqual(run.returncode, 1 if contents is None else 2)
                message = run.stderr.decode()
                self.assertEqual(message.count("\n"), 1, message)
                self.assertTrue(message.startswith("trovek: " + shown + ": "), message)
                if "$" in shown:
                    echoed = subprocess.run(["bash", "-c", "printf %s " + shown], capture_output=True, text=True)
                    self.assertEqual(echoed.stdout, name)
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))


class StandardStreams(Workdir):
    """'-' as the input is standard input, and as the output standard output."""

    # A malformed second line, and 0x1A ending the input.
    DATA = b"a" + FS + b"b\r\n" + b'"ab",c\n' + b" z \x1a" + b"after the end\n"
    CONVERTED = b"a,b\r\nz\r\n"

    def test_dash_as_input_and_output(self):
        self.write("in.fec", self.DATA)
        self.write("-", b"a file" + FS + b"named -\n")
        skipped = ": line 2: quoted field followed by text other than a field separator; line skipped\n"
        cases = [  # arguments, standard input; status, standard output, out.csv (None: not made), report
            (["-", "out.csv"], self.DATA, 2, b"", self.CONVERTED, "trovek: standard input" + skipped),
            (["in.fec", "-"], b"", 2, self.CONVERTED, None, "trovek: in.fec" + skipped),
            (["-"], self.DATA, 2, self.CONVERTED, None, "trovek: standard input" + skipped),
            (["./-", "out.csv"], b"", 0, b"", b"a file,named -\r\n", ""),
        ]
        for args, data, status, stdout, output, report in cases:
            with self.subTest(args=args):
                run = self.trovek(*args, input=data)
                self.assertEqual((run.returncode, run.stdout, run.stderr.decode()), (status, stdout, report))
                made = ["-", "in.fec"] + (["out.csv"] if output is not None else [])
                self.assertEqual(self.files(), made)
                if output is not None:
                    self.assertEqual(self.read("out.csv"), output)
                    os.remove(self.path("out.csv"))

    def test_pipes_and_files_carry_the_same_bytes(self):
        # Every line end, over several input blocks: each record ends in one CR LF.
        data = (b"a" + FS + b"b\r\n" + b"c\n" + b"d" + FS + b"\r") * 40000 + b"last"
        expected = b"a,b\r\nc\r\nd,\r\n" * 40000 + b"last\r\n"
        self.write("in.fec", data)
        for source, sink in itertools.product(("pipe", "file"), repeat=2):
            with self.subTest(stdin=source, stdout=sink), open(self.path("in.fec"), "rb") as infile, \
                    open(self.path("out.csv"), "wb") as outfile:
                run = self.trovek("-", "-", input=data if source == "pipe" else None,
                                  stdin=infile if source == "file" else None,
                                  stdout=outfile if sink == "file" else subprocess.PIPE)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                got = run.stdout if sink == "pipe" else self.read("out.csv")
                doubled = got.count(b"\r\r")
                self.assertTrue(got == expected, f"{len(got)} bytes of {len(expected)}, {doubled} doubled CRs")

    @posix_host
    def test_records_reach_standard_output_before_the_input_ends(self):
        proc = subprocess.Popen(self.command("-", "-"), cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for i in range(3):
                proc.stdin.write(b"r%d" % i + FS + b"x\n")
                proc.stdin.flush()
                expected = b"r%d,x\r\n" % i
                self.assertEqual(read_within(proc.stdout, len(expected), seconds=30), expected,
                                 f"record {i} not written while the input was open")
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            proc.kill()
            proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                stream.close()

    def test_a_reader_that_goes_away_ends_the_run_quietly(self):
        self.write("in.fec", (b"a" + FS + b"b\n") * 200000)  # more than a pipe holds
        posix = not Program.windows and os.name == "posix"
        # On POSIX SIGPIPE ends the run, or, where it is ignored, the failed
        # write; on Windows the failed write.
        cases = [(None, -signal.SIGPIPE if posix else 1)]
        if posix:
            cases.append((lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN), 1))
        for before, status in cases:
            with self.subTest(sigpipe="ignored" if before else "default"):
                proc = subprocess.Popen(self.command("in.fec", "-"), cwd=self.dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=before)
                self.assertEqual(proc.stdout.readline(), b"a,b\r\n")  # as `| head -1` does
                proc.stdout.close()
                self.assertEqual((proc.wait(timeout=60), proc.stderr.read()), (status, b""))
                proc.stderr.close()


    @posix_host
    def test_a_pipe_is_read_to_its_end_after_0x1a(self):
        # A writer that goes on after the 0x1A is not stopped by SIGPIPE, for
        # plain and compressed input alike; what follows the 0x1A is dropped
        # (for gzip, once unpacked and checked: here another member).
        more = b"more, after the end\n" * 1000
        for data, after in ((b"a" + FS + b"b\n\x1a", more),
                            (gzip.compress(b"a" + FS + b"b\n\x1a"), gzip.compress(more))):
            with self.subTest(gzip=data[:2] == b"\x1f\x8b"):
                proc = subprocess.Popen(self.command("-", "-"), cwd=self.dir, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                proc.stdin.write(data)
                proc.stdin.flush()
                time.sleep(0.5)
                proc.stdin.write(after)  # raises BrokenPipeError if trovek has gone
                proc.stdin.close()
                self.assertEqual((proc.wait(timeout=60), proc.stdout.read(), proc.stderr.read()), (0, b"a,b\r\n", b""))
                proc.stdout.close()
                proc.stderr.close()


class Streaming(Workdir):
    def wait_for(self, name, expected, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if os.path.exists(self.path(name)) and self.read(name) == expected:
                return True
            time.sleep(0.02)
        return False

    @posix_only
    def test_records_reach_the_output_before_the_input_ends(self):
        os.mkfifo(self.path("in.fec"))
        proc = subprocess.Popen([Program.binary, "in.fec", "out.csv"], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            with open(self.path("in.fec"), "wb", buffering=0) as fifo:
                expected = b""
                for i in range(3):
                    fifo.write(b"r%d" % i + FS + b"x\n")
                    expected += b"r%d,x\r\n" % i
                    self.assertTrue(self.wait_for("out.csv", expected), f"record {i} not written while input open")
            self.assertEqual(proc.wait(timeout=10), 0)
        finally:
            proc.kill()
            proc.communicate()

    @posix_only
    def test_a_signal_keeps_what_was_converted(self):
        os.mkfifo(self.path("in.fec"))
        proc = subprocess.Popen([Program.binary, "in.fec", "out.csv"], cwd=self.dir)
        try:
            with open(self.path("in.fec"), "wb", buffering=0) as fifo:
                fifo.write(b"a" + FS + b"1\nb" + FS + b"2\n")
                self.assertTrue(self.wait_for("out.csv", b"a,1\r\nb,2\r\n"))
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(proc.wait(timeout=10), -signal.SIGTERM)
            self.assertEqual(self.read("out.csv"), b"a,1\r\nb,2\r\n")
        finally:
            proc.kill()
            proc.wait()


class Windows(Workdir):
    """What only the Windows build does. Byte-exact line ends (CR LF, never
    CR CR LF, on standard output too), the 0x1A rule and the exit statuses
    are pinned by the tests above, which run unchanged against trovek.exe."""

    RECORD = b"a" + FS + b"b\n"

    def assertConverted(self, run, output):
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        self.assertEqual(self.read(output), b"a,b\r\n")

    @windows_only
    def test_backslash_and_slash_both_end_the_folder_part(self):
        folder = windows_path(self.path("my.files"))
        cases = [("my.files\\a.fec", "my.files/a.csv"), ("my.files/b.v2.fec", "my.files/b.csv"),
                 (folder + "\\c.fec", "my.files/c.csv"), ("my.files\\sub.d/d.x.fec", "my.files/sub.d/d.csv"),
                 ("my.files/sub.d\\e", "my.files/sub.d/e.csv")]
        for given, expected in cases:
            with self.subTest(given=given):
                self.write(given.replace(folder, "my.files").replace("\\", "/"), self.RECORD)
                self.assertConverted(self.trovek(given), expected)

    @windows_only
    def test_names_outside_ascii_and_outside_the_ansi_code_page(self):
        for stem in ("données-été", "№-été-日本"):
            with self.subTest(stem=stem):
                self.write(stem + ".fec", self.RECORD)
                self.assertConverted(self.trovek(stem + ".fec"), stem + ".csv")
                self.assertConverted(self.trovek(stem + ".fec", stem + "-out.csv"), stem + "-out.csv")

    @windows_only
    def test_output_that_is_the_input_under_another_spelling_is_refused(self):
        self.write("x.csv", self.RECORD)
        os.mkdir(self.path("sub"))
        for output in ("X.CSV", ".\\x.csv", "sub\\..\\X.Csv", "sub/..\\x.csv", windows_path(self.path("x.csv")).upper()):
            with self.subTest(output=output):
                run = self.trovek("x.csv", output)
                self.assertEqual((run.returncode, run.stdout), (1, b""))
                self.assertEqual(run.stderr.decode(), f"trovek: {output}: {IS_THE_INPUT}\n")
                self.assertEqual(self.read("x.csv"), self.RECORD)

    @windows_only
    def test_errors_name_the_file_and_the_system_reason(self):
        os.mkdir(self.path("folder.fec"))
        self.write("in.fec", self.RECORD)
        cases = [(["missing-日本.fec"], "missing-日本.fec", "No such file or directory"),
                 (["in.fec", "no\\such\\out.csv"], "no\\such\\out.csv", "No such file or directory"),
                 (["folder.fec"], "folder.fec", "Permission denied")]
        for args, name, reason in cases:
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stdout), (1, b""))
                self.assertEqual(run.stderr.decode(), f"trovek: {name}: {reason}\n")
        self.assertEqual(self.files(), ["in.fec"])


    @windows_only
    @skip_unless(lambda: Program.launcher and os.name == "posix", "sends SIGINT to wine, which passes it on as Ctrl-C")
    def test_ctrl_c_ends_with_status_control_c_exit(self):
        proc = subprocess.Popen(self.command("-", "out.csv"), cwd=self.dir, stdin=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            proc.stdin.write(self.RECORD)
            proc.stdin.flush()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not (os.path.exists(self.path("out.csv")) and self.read("out.csv")):
                time.sleep(0.05)
            proc.send_signal(signal.SIGINT)
            # Standard input stays open until the program has ended: its end
            # would end the run as well, with status 0, should it come first.
            proc.wait(timeout=60)
            stderr = proc.stderr.read()
        finally:
            proc.kill()
            proc.communicate()
        # STATUS_CONTROL_C_EXIT, 0xC000013A, of which wine hands on the low byte.
        self.assertEqual((proc.returncode, stderr), (0x3A, b""))
        self.assertEqual(self.read("out.csv"), b"a,b\r\n")


    def run_in_own_console(self, command, stdin=None, key_after=None):
        """Runs `command` with a terminal for its console, as wine makes one
        of a pty; presses a key once the console shows `key_after`, if it
        does. Gives the status, what the console showed, and whether the
        program was still running a second after showing it."""
        master, slave = pty.openpty()
        proc = subprocess.Popen(command, cwd=self.dir, stdin=stdin if stdin is not None else slave, stdout=slave,
                                stderr=slave)
        os.close(slave)
        shown, waited = b"", False
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if select.select([master], [], [], 0.1)[0]:
                    try:
                        shown += os.read(master, 4096)
                    except OSError:  # every end of the terminal closed: the program has ended
                        break
                elif proc.poll() is not None:
                    break
                if key_after is not None and key_after in console_text(shown):
                    time.sleep(1)
                    waited = proc.poll() is None
                    os.write(master, b"x")
                    key_after = None
            return proc.wait(timeout=30), console_text(shown), waited
        finally:
            proc.kill()
            proc.wait()
            os.close(master)

    @windows_only
    @skip_unless(lambda: Program.launcher == ["wine"] and os.name == "posix", "needs wine, which gives a pty a console")
    def test_a_console_of_its_own_stays_open_after_a_message(self):
        press = "trovek: press a key to close this window"
        self.write("in.fec", self.RECORD)
        own = Program.launcher + [Program.binary]
        # Started alone in a console, as by a double-click or a drop, a run
        # that said something waits for a key; one started from cmd, with a
        # stream redirected, or that said nothing does not.
        cases = [(own, None, 255, "Usage: trovek", True), (own + ["missing.fec"], None, 1, "No such file", True),
                 (own + ["in.fec"], None, 0, None, False),
                 (Program.launcher + ["cmd", "/c", Program.binary, "missing.fec"], None, 1, "No such file", False),
                 (own + ["missing.fec"], subprocess.DEVNULL, 1, "No such file", False)]
        for command, stdin, status, said, waits in cases:
            with self.subTest(command=command[1:], stdin=stdin):
                code, shown, waited = self.run_in_own_console(command, stdin, press if waits else None)
                self.assertEqual(code, status, shown)
                if said:
                    self.assertIn(said, shown)
                self.assertEqual(press in shown, waits, shown)
                self.assertEqual(waited, waits)
                if waits:
                    self.assertEqual(self.read("in.fec"), self.RECORD)


    @windows_only
    def test_paths_longer_than_windows_short_limit(self):
        # 420 characters below the test's folder, past the 260 a short path may have.
        deep = "\\".join(f"{i}" + "d" * 59 for i in range(7))
        unix = deep.replace("\\", "/")
        self.write(f"{unix}/x.fec", self.RECORD)
        self.write(f"{unix}/filings/y.fec", self.RECORD)
        with zipfile.ZipFile(self.path(f"{unix}/day.zip"), "w") as archive:
            archive.writestr("sub/a.fec", self.RECORD)
        absolute = windows_path(self.path(unix))
        cases = [([f"{deep}\\x.fec"], {"x.csv": b"a,b\r\n"}),
                 ([f"{absolute}\\x.fec", f"{absolute}\\out.csv"], {"out.csv": b"a,b\r\n"}),
                 ([f"{deep}\\day.zip"], {"day/sub/a.csv": b"a,b\r\n"}),
                 ([f"--tables={absolute}\\t", f"{deep}\\filings"], {"t/a.csv": b"filing,field1,field2\r\ny,a,b\r\n"})]
        for args, outputs in cases:
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                for name, data in outputs.items():
                    self.assertEqual(self.read(f"{unix}/{name}"), data)


if __name__ == "__main__":
    main()
