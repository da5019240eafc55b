#!/usr/bin/env python3
"""The options for programs that drive trovek: --threads=N, --range=A-B,
--write-at=OFFSET and --share=K/N.

    test_tools.py --binary PATH [--launcher CMD] [--windows] [--sanitized]

Ranges cut anywhere join to the whole file's output byte for byte, their
line counts number each range's messages as the whole file numbers them,
and a 0x1A ends the input in the range that holds it. The shares of an
archive's run, run at once, write together what the whole run writes.
"""

import gzip
import io
import os
import random
import re
import shutil
import subprocess
import zipfile

from support import FS, Program, Workdir, main, posix_only

MALFORMED = b'"ab",c'


def lines(seed, count, ends=(b"\n", b"\r\n", b"\r")):
    rng = random.Random(seed)
    kinds = [b"a" + FS + b"b", b'"q' + FS + b'x"' + FS + b"y", b"# c", b"", b" \t", MALFORMED, b"z" * 30]
    return b"".join(rng.choice(kinds) + rng.choice(ends) for _ in range(count))


FILES = {  # name: bytes, each cut at every `step`-th offset
    "mixed ends": (lines(1, 60), 1),
    "CR LF only": (lines(2, 60, (b"\r\n",)), 1),
    "lone CRs": (lines(3, 60, (b"\r",)), 1),
    "no last line end": (lines(4, 40) + b"tail" + FS + b"x", 1),
    "0x1A inside": (lines(5, 30) + b"cut\x1a" + MALFORMED + b"\n" + lines(6, 30), 1),
    "0x1A first": (b"\x1a" + lines(7, 10), 1),
    "one long line": (b"x" * 5000 + b"\r\n" + MALFORMED + b"\r" + b"y" * 3000, 97),
    "larger": (lines(8, 20000), 4099),
}


class Ranges(Workdir):
    def convert_in_ranges(self, size, step):
        """Converts in.fec in ranges of `step` bytes; gives the joined
        output, the messages renumbered and the worst status."""
        output, messages, before, status, position = b"", [], 0, 0, 0
        for start in range(0, size + 1, step):
            run = self.trovek("--threads=2", f"--range={start}-{start + step}", "in.fec", "part.csv")
            self.assertIn(run.returncode, (0, 2), run.stderr)
            status = max(status, run.returncode)
            word, begin, end, _, count, _, ended, _, size = run.stdout.decode().split()
            self.assertEqual(word, "range")
            self.assertEqual(int(size), len(self.read("part.csv")))
            if begin != end:  # ranges meet: each starts where the last one with lines ended
                self.assertEqual(int(begin), position, start)
                position = int(end)
            output += self.read("part.csv")
            for message in run.stderr.decode().splitlines():
                head, rest = message.split(": line ", 1)
                number, reason = rest.split(": ", 1)
                messages.append(f"{head}: line {int(number) + before}: {reason}")
            before += int(count)
            if ended == "yes":
                break
        return output, messages, status

    def test_ranges_join_to_the_whole_output(self):
        # A sanitizer build, many times slower, looks for memory and thread
        # faults, not for a cut missed: there every seventh offset will do.
        sample = 7 if Program.sanitized else 1
        for name, (data, step) in FILES.items():
            with self.subTest(name):
                self.write("in.fec", data)
                whole = self.trovek("in.fec", "whole.csv")
                joined, messages, status = self.convert_in_ranges(len(data), step * sample)
                self.assertEqual(joined, self.read("whole.csv"))
                expected = whole.stderr.decode().splitlines()
                self.assertTrue(messages == expected, (len(messages), len(expected), messages[:3], expected[:3]))
                self.assertEqual(status, whole.returncode)

    def test_ranges_written_where_they_belong_make_the_whole_output(self):
        for name in ("larger", "0x1A inside", "one long line"):
            with self.subTest(name):
                data, _ = FILES[name]
                self.write("in.fec", data)
                self.trovek("in.fec", "whole.csv")
                step, sizes = 997, []
                for start in range(0, len(data), step):
                    run = self.trovek(f"--range={start}-{start + step}", "in.fec", "/dev/null")
                    sizes.append(int(run.stdout.split()[-1]))
                self.write("into.csv", b"\xff" * sum(sizes))  # every byte is written over
                # In reverse order: each range writes its own bytes, whatever the others did.
                for index in reversed(range(len(sizes))):
                    start = index * step
                    run = self.trovek(f"--range={start}-{start + step}", f"--write-at={sum(sizes[:index])}",
                                      "in.fec", "into.csv")
                    self.assertEqual(int(run.stdout.split()[-1]), sizes[index])
                whole = self.read("whole.csv")
                # Ranges after a 0x1A convert too; their bytes come after the whole file's.
                self.assertEqual(self.read("into.csv")[:len(whole)], whole)

    def test_one_thread_writes_the_same(self):
        data = lines(9, 50000)
        self.write("in.fec", data)
        self.trovek("in.fec", "whole.csv")
        for option in ("--threads=1", "--threads=3"):
            run = self.trovek(option, "in.fec", "out.csv")
            self.assertEqual(run.returncode, 2)
            self.assertEqual(self.read("out.csv"), self.read("whole.csv"))

    def test_refusals(self):
        self.write("in.fec", lines(10, 10))
        self.write("in.fec.gz", gzip.compress(lines(10, 10)))
        self.write("day.zip", archive({"a.fec": lines(10, 10)}))
        for args, status, message in [
            (["--threads=0", "in.fec"], 255, b"trovek: --threads=0: the number of threads is a whole number"),
            (["--threads=x", "in.fec"], 255, b"trovek: --threads=x: "),
            (["--range=5", "in.fec", "o.csv"], 255, b"trovek: --range=5: a range is FROM-TO"),
            (["--range=9-5", "in.fec", "o.csv"], 255, b"trovek: --range=9-5: "),
            (["--range=0-5", "in.fec"], 255, b"trovek: --range: writes to an output file"),
            (["--range=0-5", "in.fec", "-"], 255, b"trovek: --range: writes to an output file"),
            (["--range=0-5", "in.fec.gz", "o.csv"], 1, b"trovek: in.fec.gz: a range is cut from an uncompressed"),
            (["--write-at=4", "in.fec", "o.csv"], 255, b"trovek: --write-at: goes with --range"),
            (["--range=0-5", "--write-at=x", "in.fec", "o.csv"], 255, b"trovek: --write-at=x: "),
            (["--threads=2"], 255, b""),
            (["--share=2/2", "day.zip", "o.csv"], 255, b"trovek: --share=2/2: a share is K/N"),
            (["--share=0/0", "day.zip", "o.csv"], 255, b"trovek: --share=0/0: "),
            (["--share=1", "day.zip", "o.csv"], 255, b"trovek: --share=1: "),
            (["--share=0/2", "day.zip", "-"], 255, b"trovek: --share: writes into a folder, not standard output"),
            (["--share=0/2", "--range=0-5", "in.fec", "o.csv"], 255, b"trovek: --share: goes without --range"),
            (["--share=0/2", "in.fec", "o.csv"], 1, b"trovek: in.fec: a share is taken of a zip archive's members"),
            (["--share=0/2", "in.fec.gz", "o.csv"], 1, b"trovek: in.fec.gz: a share is taken of a zip"),
        ]:
            with self.subTest(args=args):
                run = self.trovek(*args)
                self.assertEqual(run.returncode, status)
                self.assertTrue(run.stderr.startswith(message), run.stderr)
                self.assertNotIn("o.csv", self.files())

    @posix_only
    def test_a_range_of_a_pipe_is_refused(self):
        run = self.trovek("--range=0-5", "-", "o.csv", input=lines(11, 10))
        self.assertEqual((run.returncode, run.stderr),
                         (1, b"trovek: standard input: a range is read from a file, not a pipe: name the file\n"))


def archive(members):
    """A zip archive of `members` (name: bytes), deflated, in that order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as made:
        for name, data in members.items():
            made.writestr(name, data)
    return buffer.getvalue()


ARCHIVES = {  # name: members, whether the output is a file already, whether the whole run is refused
    "sizes apart, malformed lines, refused members": ({
        **{f"d{n % 3}/m{n}.fec": lines(20 + n, 5 * n * n + 1) for n in range(14)},
        "../out.fec": b"a\n", "c:x.fec": b"a\n", "notes.txt": b"x\n", "empty.fec": b""}, False, False),
    "two members, more shares": ({"a.fec": lines(40, 300), "b/b.FEC": lines(41, 20)}, False, False),
    "only refused members": ({"../a.fec": b"a\n", "b.fec/": b""}, False, False),
    "a clash refuses the run": ({"a.fec": lines(42, 50), "x/A.fec": b"", "X/a.fec": lines(43, 50)}, False, True),
    "no .fec member": ({"notes.txt": b"x\n"}, False, True),
    "output is a file": ({"a.fec": lines(44, 50)}, True, True),
}


def worst(statuses):
    return max(statuses, key=[0, 2, 1].index)


class Shares(Workdir):
    def tree(self, folder):
        """Every file under `folder` and its bytes; None if it is no folder."""
        if not os.path.isdir(self.path(folder)):
            return None
        found = {}
        for root, _, names in os.walk(self.path(folder)):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    found[os.path.relpath(os.path.join(root, name), self.path(folder))] = f.read()
        return found

    def test_shares_at_once_write_the_whole_run(self):
        for name, (members, blocked, refused) in ARCHIVES.items():
            self.write("day.zip", archive(members))
            for out in ("whole", "shared"):
                shutil.rmtree(self.path(out), ignore_errors=True)
                if blocked:
                    self.write(out, b"in the way")
            whole = self.trovek("day.zip", "whole")
            expected = sorted(whole.stderr.decode().replace("whole", "OUT").splitlines())
            for count in (1, 2, 3, 5):
                with self.subTest(name, shares=count):
                    shares = [subprocess.Popen(self.command("--threads=2", f"--share={index}/{count}", "day.zip",
                                                            "shared"), cwd=self.dir, stderr=subprocess.PIPE)
                              for index in range(count)]
                    messages = b"".join(share.communicate(timeout=120)[1] for share in shares)
                    self.assertEqual(self.tree("shared"), self.tree("whole"))
                    self.assertEqual(sorted(messages.decode().replace("shared", "OUT").splitlines()), expected)
                    statuses = [share.returncode for share in shares]
                    self.assertEqual(worst(statuses), whole.returncode)
                    if refused:  # every share says so
                        self.assertEqual(statuses, [1] * count)
                    self.assertNotIn(".trovek-", "".join(self.files()))
                    if not blocked:
                        shutil.rmtree(self.path("shared"), ignore_errors=True)


SHARED_RULES = os.path.join(os.path.dirname(__file__), "..", "shared_rules.tsv")


def shared_rules(rule):
    """The rows of the table the cluster bridge is held to as well."""
    with open(SHARED_RULES, encoding="utf-8") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if line.strip() and not line.startswith("#")]
    return [(given, answer) for kind, given, answer in rows if kind == rule]


def unescaped(cell):
    """A range or quote row's cell as bytes: UTF-8, \\xHH the byte HH."""
    return re.sub(rb"\\x([0-9a-fA-F]{2})", lambda match: bytes([int(match[1], 16)]), cell.encode("utf-8"))


class SharedRules(Workdir):
    def test_output_names(self):
        for given, answer in shared_rules("output"):
            with self.subTest(given):
                self.write(given, b"a" + FS + b"b\n")
                run = self.trovek(given)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.read(answer), b"a,b\r\n")
                os.remove(self.path(answer))

    def test_kinds_by_first_bytes(self):
        told = {b"gzip": "gzip", b"zip archive": "zip"}
        for given, answer in shared_rules("kind"):
            with self.subTest(given):
                self.write("k.bin", b"" if given == "-" else bytes.fromhex(given))
                run = self.trovek("k.bin", "k.out")
                kind = next((kind for word, kind in told.items() if word in run.stderr), "plain")
                self.assertEqual((kind, run.returncode == 0), (answer, answer == "plain"), run.stderr)
                if os.path.isdir(self.path("k.out")):
                    os.rmdir(self.path("k.out"))

    def test_filing_names(self):
        # An archive holding one member of that name, and one that surely is.
        for given, answer in shared_rules("filing"):
            with self.subTest(given):
                with zipfile.ZipFile(self.path("day.zip"), "w") as archive:
                    archive.writestr(given, b"a" + FS + b"b\n")
                    archive.writestr("sure.fec", b"c\n")
                run = self.trovek("day.zip")
                self.assertEqual(run.returncode, 0, run.stderr)
                outputs = [name for _, _, names in os.walk(self.path("day")) for name in names]
                self.assertEqual(len(outputs), 2 if answer == "yes" else 1, outputs)
                shutil.rmtree(self.path("day"))

    def test_status_of_a_run(self):
        # An archive's members, in order, that convert (0), skip a line (2)
        # or are refused (1): its status is the run's over them.
        made = {"0": b"a\n", "2": b'"ab",c\n', "1": b"a\n"}
        for given, answer in shared_rules("status"):
            with self.subTest(given):
                with zipfile.ZipFile(self.path("day.zip"), "w") as archive:
                    for n, status in enumerate(given.split()):
                        archive.writestr(f"{'../' if status == '1' else ''}m{n}.fec", made[status])
                self.assertEqual(self.trovek("day.zip").returncode, int(answer))
                shutil.rmtree(self.path("day"), ignore_errors=True)

    def test_range_answers(self):
        for given, answer in shared_rules("range"):
            with self.subTest(given):
                bounds, data = unescaped(given).split(b" ", 1)
                self.write("in.fec", data)
                run = self.trovek(f"--range={bounds.decode()}", "in.fec", "out.csv")
                self.assertIn(run.returncode, (0, 2), run.stderr)
                self.assertEqual(run.stdout, unescaped(answer) + b"\n")

    @posix_only
    def test_names_in_messages(self):
        # A missing input of that name: the message names it.
        for given, answer in shared_rules("quote"):
            with self.subTest(given):
                run = self.trovek(unescaped(given), "out.csv")
                self.assertEqual((run.returncode, run.stderr),
                                 (1, b"trovek: " + unescaped(answer) + b": No such file or directory\n"))


if __name__ == "__main__":
    main()
