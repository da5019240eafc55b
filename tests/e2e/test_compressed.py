#!/usr/bin/env python3
"""Compressed input: gzip files and zip archives, told apart from plain
input by their first bytes, from a file or standard input.

    test_compressed.py --binary PATH [--launcher CMD] [--windows] [--sanitized]

Every expectation is trovek's own conversion of the same bytes unpacked into
a plain file: a gzip file converts as its decompressed bytes, and each zip
member as that member alone. A damaged gzip file leaves whole records only,
a prefix of what the intact file gives; a damaged or hostile zip member is
reported and the others still convert, and nothing is ever written outside
the output folder.
"""

import collections
import contextlib
import gzip
import io
import os
import random
import re
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zipfile
import zlib
from unittest import mock

from support import FS, Program, Workdir, main, posix_only

# --- inputs ------------------------------------------------------------------


def records(count, seed):
    """Records with every kind of line end, padding, stray quotes and commas.

    Numbers drawn at random keep deflate's output roughly proportional to
    the text, so a cut halfway through the compressed bytes falls about
    halfway through the text. No line begins with a double quote.
    """
    rng = random.Random(seed)
    words = [b"Smith, John", b"  padded \t", b'say "hi"', b"8.00", b"caf\xe9", b"", b"ACME"]
    lines = []
    for i in range(count):
        fields = [b"R%05d" % i] + [rng.choice(words) + b"%d" % rng.randrange(10 ** 6)
                                   for _ in range(rng.randrange(1, 6))]
        lines.append(FS.join(fields) + rng.choice([b"\n", b"\r\n", b"\r"]))
    return b"".join(lines)


TEXT = records(2000, 1) + b"last" + FS + b"without a line end"
SMALL = records(40, 2)
OTHER = records(300, 3)
MALFORMED = b'ok\r\n"ab",c\r\nnext\r\n"x"\0y\n'
# Inside the line of record 1000: the lines before it are whole.
MIDDLE = TEXT.index(b"R01000") + 3


def gz(data):
    return gzip.compress(data, mtime=0)


def gz_with_every_header_field(data):
    """A member whose header carries an extra field, a name, a comment and
    the header's own CRC, as few producers write but any may."""
    header = b"\x1f\x8b\x08" + bytes([2 | 4 | 8 | 16]) + bytes(4) + b"\x00\x03"
    header += struct.pack("<H", 6) + b"ab\x02\x00xy" + b"x.fec\0" + b"a comment\0"
    header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    body = zlib.compressobj(9, zlib.DEFLATED, -15)
    return header + body.compress(data) + body.flush() + struct.pack("<II", zlib.crc32(data), len(data))


def deflate_broken_at(data, at):
    """Raw deflate data that decodes `data[:at]` and then meets a block of
    the reserved type, an error found right there, not at the end."""
    body = zlib.compressobj(6, zlib.DEFLATED, -15)
    return body.compress(data[:at]) + body.flush(zlib.Z_FULL_FLUSH) + b"\x07" + bytes(16)


def patched(data, offset, fmt, change):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, change(struct.unpack_from(fmt, data, offset)[0]))
    return bytes(data)


class Unseekable:
    """A stream zipfile cannot seek back in, so it writes each member's CRC
    and sizes after its data, in a data descriptor (flag bit 3)."""

    def __init__(self, sink):
        self.sink = sink

    def write(self, data):
        return self.sink.write(data)

    def flush(self):
        pass


def make_zip(members, zip64=False, stream=False):
    """An archive of (name or ZipInfo, bytes[, method]) in this order.

    `zip64`: zip64 extra fields in every local header and in the central
    directory, a zip64 end record, and an end record whose count, size and
    offset all say "see the zip64 record". `stream`: data descriptors.
    """
    buffer = io.BytesIO()
    archive = zipfile.ZipFile(Unseekable(buffer) if stream else buffer, "w")
    for name, data, *method in members:
        if isinstance(name, zipfile.ZipInfo):
            info = name
        else:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6))
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o644 << 16
        info.compress_type = method[0] if method else zipfile.ZIP_DEFLATED
        with archive.open(info, "w", force_zip64=zip64) as member:
            member.write(data)
    if not zip64:
        archive.close()
        return buffer.getvalue()
    # zipfile writes the zip64 directory records only past their limits.
    with mock.patch.object(zipfile, "ZIP64_LIMIT", 0), mock.patch.object(zipfile, "ZIP_FILECOUNT_LIMIT", 0):
        archive.close()
    data = buffer.getvalue()
    end = data.rindex(b"PK\x05\x06")
    data = data[:end + 8] + struct.pack("<HHII", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + data[end + 20:]
    assert zipfile.ZipFile(io.BytesIO(data)).testzip() is None
    return data


def directory(data):
    """{member name: (offset of its central directory entry, offset of its local header)}."""
    end = data.rindex(b"PK\x05\x06")
    count, _, position = struct.unpack_from("<HII", data, end + 10)
    found = {}
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, position + 28)
        name = data[position + 46:position + 46 + name_length].decode()
        found[name] = (position, struct.unpack_from("<I", data, position + 42)[0])
        position += 46 + name_length + extra_length + comment_length
    return found


def with_copies(data, name, copies):
    """`data` with a central directory entry for each name of `copies` added,
    each sending the reader to member `name`'s local header and data."""
    central, _ = directory(data)[name]
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, central + 28)
    entry = data[central:central + 46 + name_length + extra_length + comment_length]
    added = b"".join(entry[:28] + struct.pack("<H", len(copy)) + entry[30:46] + copy.encode()
                     + entry[46 + name_length:] for copy in copies)
    end = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    record = struct.pack("<HHII", count + len(copies), count + len(copies), size + len(added), offset)
    return data[:end] + added + data[end:end + 8] + record + data[end + 20:]


# Offsets of a field in the central directory entry and in the local header.
ZIP_FIELDS = {"flags": (8, 6, "<H"), "method": (10, 8, "<H"), "crc": (16, 14, "<I"), "size": (24, 22, "<I")}


def patch_member(data, name, field, change):
    """`change` applied to one member's field in both of its headers."""
    central, local = directory(data)[name]
    central_offset, local_offset, fmt = ZIP_FIELDS[field]
    data = patched(data, central + central_offset, fmt, change)
    return patched(data, local + local_offset, fmt, change)


# --- what trovek makes of plain bytes -----------------------------------------

Reference = collections.namedtuple("Reference", "status output messages")
_references = {}


def reference(text):
    """trovek's conversion of `text` from a plain file named r.fec."""
    if text not in _references:
        with tempfile.TemporaryDirectory(prefix="trovek-e2e-ref-") as folder:
            with open(os.path.join(folder, "r.fec"), "wb") as f:
                f.write(text)
            run = subprocess.run(Program.launcher + [Program.binary, "r.fec", "r.csv"], cwd=folder,
                                 capture_output=True, timeout=300)
            assert run.returncode in (0, 2) and not run.stdout, run
            with open(os.path.join(folder, "r.csv"), "rb") as f:
                _references[text] = Reference(run.returncode, f.read(), run.stderr)
    return _references[text]


def messages(text, name):
    """The messages `text` gives, as they read for an input called `name`."""
    return reference(text).messages.replace(b"trovek: r.fec: ", b"trovek: " + name.encode() + b": ")


def whole_records_before(text, at):
    """The conversion of the lines that end before `at`."""
    return reference(text[:max(text.rfind(b"\n", 0, at), text.rfind(b"\r", 0, at)) + 1]).output


class Compressed(Workdir):
    def read_if_any(self, name):
        return self.read(name) if os.path.exists(self.path(name)) else b""

    def assertOneMessage(self, run, name):
        lines = run.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertTrue(lines[0].startswith(f"trovek: {name}: ") and len(lines[0]) > len(f"trovek: {name}: "),
                        lines[0])


# --- gzip ----------------------------------------------------------------------

AS, FAULT, CSV = "converts as", "fault", "csv"
TEXT_GZ = gz(TEXT)
# A filing that ends in Ctrl-Z: the check of the member goes on to its end.
ENDED = records(300, 4) + b"\x1a"
ENDED_GZ = gz(ENDED)

GZIP_CASES = [
    # name, file bytes, kind, then: AS the plain bytes it converts as; FAULT
    # the intact text (and where the good bytes end, if exactly known); CSV
    # the very output of bytes that are not compressed at all.
    ("one member", TEXT_GZ, AS, TEXT),
    ("every optional header field", gz_with_every_header_field(SMALL), AS, SMALL),
    ("an empty member alone", gz(b""), AS, b""),
    ("two members, split inside a line", gz(TEXT[:MIDDLE]) + gz(TEXT[MIDDLE:]), AS, TEXT),
    ("an empty member between two", gz(SMALL) + gz(b"") + gz(OTHER), AS, SMALL + OTHER),
    ("members split inside CR LF, line numbers go on",
     gz(b"a" + FS + b"b\r") + gz(b'\n"x",y\nlast\n'), AS, b"a" + FS + b'b\r\n"x",y\nlast\n'),
    ("malformed lines", gz(MALFORMED), AS, MALFORMED),
    ("0x1A ends the input, members after it too", gz(b"a" + FS + b"b\n\x1ac\n") + gz(b"d\n"), AS,
     b"a" + FS + b"b\n\x1ac\nd\n"),
    ("cut in the header", TEXT_GZ[:5], FAULT, TEXT),
    ("cut after the header", TEXT_GZ[:10], FAULT, TEXT),
    ("cut in the deflate data", TEXT_GZ[:len(TEXT_GZ) // 2], FAULT, TEXT),
    ("cut before the trailer", TEXT_GZ[:-8], FAULT, TEXT),
    ("cut in the trailer", TEXT_GZ[:-3], FAULT, TEXT),
    ("second member cut short", gz(SMALL) + gz(OTHER)[:200], FAULT, SMALL + OTHER),
    ("wrong CRC", patched(TEXT_GZ, len(TEXT_GZ) - 8, "<I", lambda crc: crc ^ 1), FAULT, TEXT),
    ("wrong length", patched(TEXT_GZ, len(TEXT_GZ) - 4, "<I", lambda size: size + 1), FAULT, TEXT),
    ("corrupt deflate data", TEXT_GZ[:10] + deflate_broken_at(TEXT, MIDDLE), FAULT, (TEXT, MIDDLE)),
    ("trailing bytes that are no member", TEXT_GZ + b"junk\n", FAULT, TEXT),
    ("trailing start of a member", TEXT_GZ + b"\x1f\x8b", FAULT, TEXT),
    ("wrong CRC after a 0x1A", patched(ENDED_GZ, len(ENDED_GZ) - 8, "<I", lambda crc: crc ^ 1), FAULT, ENDED),
    ("wrong length after a 0x1A", patched(ENDED_GZ, len(ENDED_GZ) - 4, "<I", lambda size: size + 1), FAULT, ENDED),
    ("cut in the trailer after a 0x1A", ENDED_GZ[:-3], FAULT, ENDED),
    ("a corrupt member after a 0x1A", ENDED_GZ + TEXT_GZ[:10] + deflate_broken_at(TEXT, MIDDLE), FAULT, ENDED),
    # 1f 8b means gzip, whatever follows: a damaged header is corrupt gzip.
    ("method 9", b"\x1f\x8b\x09x" + FS + b"y\n", FAULT, TEXT),
    ("a reserved flag", b"\x1f\x8b\x08\x20a" + FS + b"b\n", FAULT, TEXT),
    ("a flipped flag byte", TEXT_GZ[:3] + bytes([TEXT_GZ[3] ^ 0xFF]) + TEXT_GZ[4:], FAULT, TEXT),
    ("cut to three bytes", TEXT_GZ[:3], FAULT, TEXT),
    ("two bytes of gzip magic", b"\x1f\x8b", FAULT, TEXT),
    ("one byte of gzip magic", b"\x1f", CSV, b"\x1f\r\n"),
    ("a central directory entry is no archive", b"PK\x01\x02" + FS + b"x\n", CSV, b"PK\x01\x02,x\r\n"),
    ("three bytes of zip magic", b"PK\x03", CSV, b"PK\x03\r\n"),
]


class Gzip(Compressed):
    def ways(self, data):
        """The same bytes as a named file, redirected standard input and a pipe:
        yields (how, the run, its output, the name its messages use)."""
        self.write("x.fec.gz", data)
        yield "file", self.trovek("x.fec.gz"), lambda: self.read_if_any("x.csv"), "x.fec.gz"
        with open(self.path("x.fec.gz"), "rb") as stdin:
            run = self.trovek("-", "out.csv", stdin=stdin)
        yield "redirected", run, lambda: self.read_if_any("out.csv"), "standard input"
        run = self.trovek("-", "-", input=data)
        yield "pipe", run, lambda: run.stdout, "standard input"

    def test_cases(self):
        for case, data, kind, expected in GZIP_CASES:
            for how, run, output, name in self.ways(data):
                with self.subTest(case=case, input=how):
                    if how != "pipe":
                        self.assertEqual(run.stdout, b"")
                    if kind == CSV:
                        self.assertEqual((run.returncode, run.stderr, output()), (0, b"", expected))
                    elif kind == AS:
                        self.assertEqual((run.returncode, run.stderr.decode("latin-1"), output()),
                                         (reference(expected).status, messages(expected, name).decode("latin-1"),
                                          reference(expected).output))
                    else:
                        text, good = expected if isinstance(expected, tuple) else (expected, None)
                        self.assertEqual(run.returncode, 1)
                        self.assertOneMessage(run, name)
                        got, intact = output(), reference(text).output
                        if good is not None:
                            self.assertEqual(got, whole_records_before(text, good))
                        self.assertTrue(intact.startswith(got) and (got == b"" or got.endswith(b"\r\n")),
                                        f"{len(got)} of {len(intact)} bytes, ending {got[-30:]!r}")
            self.clear()

    def test_several_threads_give_what_one_gives(self):
        # Members of many blocks each, cut short inside the second's data: the
        # threads convert the blocks of both, and stop where one thread does.
        first, second = records(30000, 6), records(30000, 7)
        for case, data in (("intact", gz(first) + gz(second)), ("cut short", gz(first) + gz(second)[:-5000])):
            self.write("x.fec.gz", data)
            got = {}
            for threads in (1, 4):
                run = self.trovek(f"--threads={threads}", "x.fec.gz", "out.csv")
                got[threads] = (run.returncode, run.stderr, self.read_if_any("out.csv"))
            with self.subTest(case=case):
                self.assertEqual(got[4], got[1])
                if case == "intact":
                    self.assertEqual(got[1][0::2], (0, reference(first + second).output))
                else:
                    self.assertEqual(got[1][0], 1)
                    self.assertGreater(len(got[1][2]), len(reference(first).output))

    def test_trailing_junk_is_called_so(self):
        # The members before it are whole, and so is the output (but for a
        # last line without a line end, as after any fault); the status is
        # that of any damaged input.
        for junk in (b"\n", b"\0", b"junk\n", b"\x1f\x00"):
            with self.subTest(junk=junk):
                self.write("x.fec.gz", TEXT_GZ + junk)
                run = self.trovek("x.fec.gz")
                self.assertEqual((run.returncode, self.read("x.csv")), (1, whole_records_before(TEXT, len(TEXT))))
                self.assertEqual(run.stderr.decode(), f"trovek: x.fec.gz: trailing junk after the last gzip member, "
                                                      f"from byte {len(TEXT_GZ)} (every member before it is "
                                                      f"whole)\n")

    def test_output_names(self):
        for given, expected in (("x.v2.fec.gz", "x.csv"), ("renamed.fec", "renamed.csv"), ("in.d/y.gz", "in.d/y.csv")):
            with self.subTest(given=given):
                self.write(given, gz(SMALL))
                run = self.trovek(given)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(self.read(expected), reference(SMALL).output)


class StalledPipe(Compressed):
    """A .gz on a pipe whose writer sends some bytes and then waits, keeping
    the pipe open: every record whose bytes came is written before trovek
    waits, as for plain input, and a failing output or a stop signal ends the
    run at once, whatever the inflating thread is doing."""

    def wait_for(self, proc, done, what):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not done():
            time.sleep(0.005)
        self.assertTrue(done(), f"{what} did not happen while the pipe stalled (status {proc.poll()})")

    @posix_only
    def test_what_came_is_written_and_the_run_ends_at_once(self):
        # Flushed, not finished: every byte of the text can be inflated.
        packer = zlib.compressobj(6, zlib.DEFLATED, 31)
        data = packer.compress(OTHER) + packer.flush(zlib.Z_SYNC_FLUSH)
        for output in ("out.csv", "/dev/full"):
            with self.subTest(output=output):
                read_end, write_end = os.pipe()
                proc = subprocess.Popen(Program.launcher + [Program.binary, "-", output], cwd=self.dir,
                                        stdin=read_end, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                os.close(read_end)
                try:
                    os.write(write_end, data)
                    if output == "/dev/full":
                        self.wait_for(proc, lambda: proc.poll() is not None, "the end of the run")
                        self.assertEqual((proc.returncode, proc.stderr.read()),
                                         (1, b"trovek: /dev/full: No space left on device\n"))
                    else:
                        self.wait_for(proc, lambda: self.read_if_any(output) == reference(OTHER).output,
                                      "the output of what came")
                        proc.send_signal(signal.SIGTERM)
                        self.assertEqual(proc.wait(timeout=20), -signal.SIGTERM)
                        self.assertEqual(self.read(output), reference(OTHER).output)
                finally:
                    os.close(write_end)
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait()
                    proc.stderr.close()
            self.clear()


# --- zip -----------------------------------------------------------------------

STORED = zipfile.ZIP_STORED

ZIP_CASES = [
    # name, members in archive order, make_zip options, {output path in the folder: member}
    ("stored, not in name order", [("z.fec", SMALL, STORED), ("a.fec", OTHER, STORED)], {},
     {"z.csv": "z.fec", "a.csv": "a.fec"}),
    ("folders, other members, any case, last extension",
     [("2026/", b""), ("2026/a.1.fec", SMALL), ("2026/a.2.fec", OTHER), ("B.FEC", SMALL), ("notes.txt", SMALL),
      ("x.fec.txt", SMALL), ("deep/er/d.Fec", OTHER, STORED), ("v1.2/c.fec", SMALL), ("empty.fec", b"")], {},
     {"2026/a.1.csv": "2026/a.1.fec", "2026/a.2.csv": "2026/a.2.fec", "B.csv": "B.FEC",
      "deep/er/d.csv": "deep/er/d.Fec", "v1.2/c.csv": "v1.2/c.fec", "empty.csv": "empty.fec"}),
    ("zip64", [("a.fec", SMALL), ("b/c.fec", OTHER, STORED)], {"zip64": True},
     {"a.csv": "a.fec", "b/c.csv": "b/c.fec"}),
    ("data descriptors", [("a.fec", SMALL), ("b.fec", OTHER, STORED), ("c.fec", TEXT)], {"stream": True},
     {"a.csv": "a.fec", "b.csv": "b.fec", "c.csv": "c.fec"}),
    ("data descriptors with zip64 sizes", [("a.fec", SMALL), ("b.fec", OTHER, STORED)],
     {"stream": True, "zip64": True}, {"a.csv": "a.fec", "b.csv": "b.fec"}),
    ("UTF-8 names", [("\u00e4/\u00f6.fec", SMALL)], {}, {"\u00e4/\u00f6.csv": "\u00e4/\u00f6.fec"}),
    ("malformed lines and 0x1A end only their member",
     [("bad.fec", MALFORMED), ("stop.fec", b"a\n\x1ab\n"), ("after.fec", SMALL)], {},
     {"bad.csv": "bad.fec", "stop.csv": "stop.fec", "after.csv": "after.fec"}),
]


class Zip(Compressed):
    def test_members_convert_as_themselves(self):
        for case, members, options, outputs in ZIP_CASES:
            with self.subTest(case=case):
                self.write("day.zip", make_zip(members, **options))
                contents = {name: data for name, data, *_ in members}
                converted = [name for name, *_ in members if name in outputs.values()]
                status = max(reference(contents[name]).status for name in converted)
                expected_messages = sorted(line for name in converted
                                           for line in messages(contents[name], f"day.zip: {name}").splitlines())
                listed = ["day.zip"]
                for args, folder in ((["day.zip"], "day"), (["day.zip", "outdir"], "outdir"), (["day.zip", "-"], None)):
                    run = self.trovek(*args)
                    self.assertEqual((run.returncode, sorted(run.stderr.splitlines())), (status, expected_messages),
                                     args)
                    if folder is None:
                        self.assertEqual(run.stdout, b"".join(reference(contents[name]).output for name in converted))
                    else:
                        self.assertEqual(run.stdout, b"")
                        for output, name in outputs.items():
                            self.assertEqual(self.read_if_any(f"{folder}/{output}"), reference(contents[name]).output,
                                             f"{folder}/{output}")
                        listed += [f"{folder}/{output}" for output in outputs]
                    self.assertEqual(self.files(), sorted(listed))
            self.clear()

    def test_output_folders(self):
        archive = make_zip([("a.fec", SMALL)])
        cases = [  # arguments, the folder written, files there before
            (["day.v2.zip"], "day", []),
            (["sub/day.zip"], "sub/day", []),
            (["bundle.fec"], "bundle", []),  # known by its content, named by the usual rule
            (["day.zip", "new"], "new", []),
            (["day.zip", "kept"], "kept", ["kept/other.txt"]),
        ]
        for args, folder, before in cases:
            self.clear()
            with self.subTest(args=args):
                self.write(args[0], archive)
                for name in before:
                    self.write(name, b"mine\n")
                run = self.trovek(*args)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(self.read_if_any(f"{folder}/a.csv"), reference(SMALL).output)
                self.assertEqual(self.files(), sorted([args[0], f"{folder}/a.csv", *before]))
                for name in before:
                    self.assertEqual(self.read(name), b"mine\n")

    def test_an_output_that_is_a_file_is_refused(self):
        self.write("day.zip", make_zip([("a.fec", SMALL)]))
        self.write("taken", b"mine\n")
        run = self.trovek("day.zip", "taken")
        self.assertEqual((run.returncode, run.stdout), (1, b""))
        self.assertOneMessage(run, "taken")
        self.assertEqual(self.files(), ["day.zip", "taken"])
        self.assertEqual(self.read("taken"), b"mine\n")

    @posix_only
    def test_a_member_output_that_is_a_filing_refuses_the_run(self):
        # As for a single file: a filing, by its name or its first bytes, is
        # never written over, even as the file a member's output links to.
        self.write("day.zip", make_zip([("a.fec", SMALL), ("b.fec", OTHER)]))
        self.write("old.fec.gz", gz(OTHER))
        self.write("old.dat", gz(OTHER))
        for link in ("old.fec.gz", "old.dat"):
            with self.subTest(link=link):
                os.makedirs(self.path("day"), exist_ok=True)
                os.symlink(os.path.join("..", link), self.path("day/b.csv"))
                run = self.trovek("day.zip")
                self.assertEqual((run.returncode, run.stdout), (1, b""))
                self.assertOneMessage(run, "day/b.csv")
                self.assertEqual((self.read(link), os.path.exists(self.path("day/a.csv"))), (gz(OTHER), False))
                os.remove(self.path("day/b.csv"))

    def test_an_archive_on_standard_input_must_be_a_file(self):
        # Its directory is at its end: standard input redirected from the file
        # is read as the file; from a pipe it is refused with a message.
        for case, archive in (("archive", make_zip([("a.fec", SMALL)])), ("empty archive", make_zip([]))):
            self.clear()
            self.write("day.zip", archive)
            with self.subTest(case=case, input="redirected"), open(self.path("day.zip"), "rb") as stdin:
                run = self.trovek("-", "out", stdin=stdin)
                if case == "archive":
                    self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                    self.assertEqual(self.read("out/a.csv"), reference(SMALL).output)
                else:
                    self.assertEqual((run.returncode, run.stdout), (1, b""))
                    self.assertOneMessage(run, "standard input")
            with self.subTest(case=case, input="pipe"):
                run = self.trovek("-", "-", input=archive)
                self.assertEqual((run.returncode, run.stdout), (1, b""))
                self.assertOneMessage(run, "standard input")


# --- hostile archives ---------------------------------------------------------

# Names outside the work folder carry this process's id, so that a stray
# file is ours to find and remove.
TAG = f"trovek-e2e-{os.getpid()}"
GOOD = ("good.fec", SMALL)


def hostile_cases():
    """(name, archive, {output: text} written whole, {output: text} perhaps
    written in part, members the messages must name; none: the archive)."""
    cases = []
    for name in ("../x.fec", f"/{TAG}.fec", f"C:\\{TAG}.fec", "a/../../x.fec", "..\\x.fec"):
        cases.append((f"member {name}", make_zip([(name, OTHER), GOOD]), {"good.csv": SMALL}, {}, [name]))
    link = zipfile.ZipInfo("link.fec", date_time=(2026, 1, 2, 3, 4, 6))
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    cases.append(("link", make_zip([(link, b"../outside.fec"), GOOD]), {"good.csv": SMALL}, {}, ["link.fec"]))
    cases.append(("names that differ only in case", make_zip([("A.fec", SMALL), ("a.fec", OTHER)]), {}, {}, []))
    cases.append(("two members, one output", make_zip([("a.fec", SMALL), ("a.FEC", OTHER)]), {}, {}, []))
    cases.append(("encrypted", patch_member(make_zip([("secret.fec", OTHER), GOOD]), "secret.fec", "flags",
                                            lambda flags: flags | 1), {"good.csv": SMALL}, {}, ["secret.fec"]))
    cases.append(("unknown method", patch_member(make_zip([("odd.fec", OTHER, STORED), GOOD]), "odd.fec", "method",
                                                 lambda _: 12), {"good.csv": SMALL}, {}, ["odd.fec"]))
    cases.append(("wrong CRC", patch_member(make_zip([("bad.fec", OTHER), GOOD]), "bad.fec", "crc",
                                            lambda crc: crc ^ 1), {"good.csv": SMALL}, {"bad.csv": OTHER},
                  ["bad.fec"]))
    # Stored, then marked deflated, with the size of the intact text: the
    # data breaks off in the middle.
    broken = make_zip([("bad.fec", deflate_broken_at(OTHER, len(OTHER) // 2), STORED), GOOD])
    broken = patch_member(patch_member(broken, "bad.fec", "method", lambda _: 8), "bad.fec", "size",
                          lambda _: len(OTHER))
    cases.append(("corrupt deflate data", broken, {"good.csv": SMALL}, {"bad.csv": OTHER}, ["bad.fec"]))
    # A member ending in Ctrl-Z is checked to its end all the same.
    for method in (STORED, zipfile.ZIP_DEFLATED):
        archive = make_zip([("bad.fec", ENDED, method), GOOD])
        cases.append((f"wrong CRC after a 0x1A, method {method}",
                      patch_member(archive, "bad.fec", "crc", lambda crc: crc ^ 1), {"good.csv": SMALL},
                      {"bad.csv": ENDED}, ["bad.fec"]))
    damaged = ENDED.replace(b"R00007", b"R0000X")
    archive = make_zip([("bad.fec", damaged, STORED), GOOD])
    cases.append(("a damaged byte of a stored member before its 0x1A",
                  patch_member(archive, "bad.fec", "crc", lambda _: zlib.crc32(ENDED)), {"good.csv": SMALL},
                  {"bad.csv": damaged}, ["bad.fec"]))
    cases.append(("no .fec member", make_zip([("notes.txt", SMALL), ("dir/", b"")]), {}, {}, []))
    cases.append(("empty archive", make_zip([]), {}, {}, []))
    intact = make_zip([GOOD, ("b.fec", OTHER)])
    cases.append(("cut short", intact[:len(intact) // 2], {}, {}, []))
    end = intact.rindex(b"PK\x05\x06")
    cases.append(("directory outside the file", patched(intact, end + 16, "<I", lambda _: len(intact) + 100),
                  {}, {}, []))
    return cases


class Hostile(Compressed):
    @posix_only
    def test_a_member_name_with_control_bytes_is_quoted(self):
        with zipfile.ZipFile(self.path("day.zip"), "w") as archive:
            archive.writestr("a\x1b[2J.fec", b"x" + FS + b"y\n")
        run = self.trovek("day.zip", "-")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, b"trovek: day.zip: 'a'$'\\033''[2J.fec': name holds a control byte; "
                                     b"member passed over\n")

    def test_members_whose_data_overlap_are_refused(self):
        """A zip bomb's layouts: many entries that share one member's data,
        and data that runs into the next member's local header. Every such
        member is refused, into a folder, onto standard output and into
        tables alike, and the others convert."""
        shared = with_copies(make_zip([("bomb.fec", OTHER), GOOD]), "bomb.fec", ["bomb1.fec", "bomb2.fec"])
        into_header = make_zip([("a.fec", OTHER), ("b.fec", OTHER), GOOD])
        into_header = patched(into_header, directory(into_header)["a.fec"][0] + 20, "<I", lambda size: size + 1)
        modes = {
            "folder": (["day.zip"],
                       lambda run: [(name, self.read(name)) for name in self.files() if name != "day.zip"]),
            "standard output": (["day.zip", "-"], lambda run: [run.stdout]),
            "tables": (["--tables=t", "day.zip"],
                       lambda run: sorted({row.split(b",")[0] for name in self.files() if name.startswith("t/")
                                           for row in self.read(name).splitlines()[1:]})),
        }
        converted = {"folder": [("day/good.csv", reference(SMALL).output)],
                     "standard output": [reference(SMALL).output], "tables": [b"good"]}
        for case, archive, refused in (("one member's data shared", shared, ["bomb.fec", "bomb1.fec", "bomb2.fec"]),
                                       ("data into the next local header", into_header, ["a.fec", "b.fec"])):
            for mode, (args, written) in modes.items():
                with self.subTest(case=case, mode=mode):
                    self.write("day.zip", archive)
                    run = self.trovek(*args)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    lines = run.stderr.decode().splitlines()
                    self.assertEqual(sorted(line.split(": ")[2] for line in lines), sorted(refused), lines)
                    for line in lines:
                        self.assertRegex(line, r"^trovek: day\.zip: [^:]+: its data overlaps .*zip bomb")
                    self.assertEqual(written(run), converted[mode])
                self.clear()

    def outside(self):
        """Where absolute member names would land, outside the work folder."""
        places = [f"/{TAG}.csv"]
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        places.append(os.path.join(prefix, "drive_c", f"{TAG}.csv"))
        return places

    def test_archives(self):
        for case, archive, converted, failing, named in hostile_cases():
            with self.subTest(case=case):
                self.write("day.zip", archive)
                run = self.trovek("day.zip")
                stray = [place for place in self.outside() if os.path.lexists(place)]
                for place in stray:
                    os.remove(place)
                self.assertEqual(stray, [])
                self.assertEqual((run.returncode, run.stdout), (1, b""))
                lines = run.stderr.decode("utf-8", errors="replace").splitlines()
                self.assertTrue(lines, "no message")
                for line in lines:
                    self.assertTrue(line.startswith("trovek: day.zip: "), line)
                for name in named:
                    self.assertTrue(any(line.startswith(f"trovek: day.zip: {name}: ") for line in lines),
                                    f"no message names {name}: {lines}")
                written = self.files()
                allowed = ["day.zip"] + [f"day/{output}" for output in (*converted, *failing)]
                self.assertEqual([name for name in written if name not in allowed], [])
                for output, text in converted.items():
                    self.assertEqual(self.read_if_any(f"day/{output}"), reference(text).output, output)
                for output, text in failing.items():
                    got = self.read_if_any(f"day/{output}")
                    self.assertTrue(reference(text).output.startswith(got) and (got == b"" or got.endswith(b"\r\n")),
                                    f"{output}: {len(got)} bytes, ending {got[-30:]!r}")
            self.clear()


# --- the progress line --------------------------------------------------------


def screen(raw):
    """What a terminal shows after `raw`: its lines, and whether any text was
    drawn and then returned over with a lone CR."""
    lines, column, redrawn = [bytearray()], 0, False
    for token in re.finditer(rb"\x1b\[([0-9;]*)([A-Za-z])|\r\n|[\r\n\b]|[^\r\n\b\x1b]", raw):
        line = lines[-1]
        if token.group(2) is not None:
            parameter, command = token.group(1), token.group(2)
            if command == b"K" and parameter in (b"", b"0"):
                del line[column:]
            elif command == b"K" and parameter in (b"1", b"2"):
                line[:column] = b" " * column
                if parameter == b"2":
                    del line[column:]
            elif command == b"G":
                column = int(parameter or b"1") - 1
            elif command != b"m":
                raise AssertionError(f"a control sequence this check does not know: {token.group()!r}")
        elif token.group() in (b"\r\n", b"\n"):
            lines.append(bytearray())
            column = 0
        elif token.group() == b"\r":
            redrawn = redrawn or bool(line.strip())
            column = 0
        elif token.group() == b"\b":
            column = max(0, column - 1)
        else:
            line[len(line):column] = b" " * (column - len(line))
            line[column:column + 1] = token.group()
            column += 1
    return [bytes(line) for line in lines], redrawn


def drain(source, received):
    """Reads `source` into the list `received` until its writers have gone."""
    while True:
        try:
            part = os.read(source, 65536)
        except OSError:  # EIO: the terminal's last writer has gone
            break
        if not part:
            break
        received.append(part)


class ProgressLine(Compressed):
    def feed_slowly(self, data, terminal):
        """Runs `trovek - out.csv` on `data` fed over two seconds, standard
        error on a pseudo-terminal or a pipe; gives the status and what
        standard error received."""
        if terminal:
            import fcntl
            import pty
            import termios
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        process = subprocess.Popen(self.command("-", "out.csv"), cwd=self.dir, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=slave if terminal else subprocess.PIPE)
        source = master if terminal else process.stderr.fileno()
        received = []
        if terminal:
            os.close(slave)
        reader = threading.Thread(target=lambda: drain(source, received))
        reader.start()
        step = -(-len(data) // 20)
        try:
            for start in range(0, len(data), step):
                process.stdin.write(data[start:start + step])
                process.stdin.flush()
                time.sleep(0.1)
            process.stdin.close()
        except BrokenPipeError:
            pass  # ended early: its status and messages tell why
        status = process.wait(timeout=60)
        reader.join(timeout=10)
        os.close(master) if terminal else process.stderr.close()
        return status, b"".join(received)

    @posix_only
    def test_drawn_on_a_terminal_and_erased_at_the_end(self):
        text = records(3000, 4) + b'"ab",c\n' + records(100, 5)
        message = messages(text, "standard input").rstrip(b"\n")
        for case, data in (("plain", text), ("gzip", gz(text))):
            with self.subTest(case=case):
                status, raw = self.feed_slowly(data, terminal=True)
                self.assertEqual(status, 2)
                self.assertEqual(self.read("out.csv"), reference(text).output)
                lines, redrawn = screen(raw)
                self.assertTrue(redrawn, raw[-300:])
                # The message stands whole on a line of its own; the progress
                # line left nothing behind.
                self.assertEqual([line for line in lines if line.strip()], [message], raw[-300:])
                self.assertEqual(lines[-1].strip(), b"")

    @posix_only
    def test_erased_when_a_signal_ends_the_run(self):
        # Stopped while it waits for input, or while records are held before
        # a write; ended by SIGPIPE when the reader of its output goes away.
        import pty
        for sig, args in ((signal.SIGINT, ["-", "out.csv"]), (signal.SIGTERM, ["-", "out.csv"]),
                          (signal.SIGHUP, ["-", "out.csv"]), (signal.SIGPIPE, ["-", "-"])):
            with self.subTest(signal=sig.name):
                master, slave = pty.openpty()
                process = subprocess.Popen(self.command(*args), cwd=self.dir, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=slave)
                os.close(slave)
                received = []
                reader = threading.Thread(target=lambda: drain(master, received))
                reader.start()
                deadline = time.monotonic() + 20
                while b"MB" not in b"".join(received) and time.monotonic() < deadline:
                    process.stdin.write(records(50, 1))
                    process.stdin.flush()
                    time.sleep(0.05)
                if sig == signal.SIGPIPE:
                    process.stdout.close()
                    with contextlib.suppress(BrokenPipeError):
                        process.stdin.write(records(5000, 2))
                        process.stdin.flush()
                else:
                    process.send_signal(sig)
                status = process.wait(timeout=60)
                with contextlib.suppress(BrokenPipeError):
                    process.stdin.close()
                reader.join(timeout=10)
                os.close(master)
                raw = b"".join(received)
                self.assertEqual(status, -sig)
                lines, _ = screen(raw)
                self.assertIn(b"MB/s", raw)
                self.assertEqual([line for line in lines if line.strip()], [], raw[-300:])

    def test_nothing_on_a_pipe(self):
        for case, data in (("plain", OTHER), ("gzip", gz(OTHER))):
            with self.subTest(case=case):
                status, raw = self.feed_slowly(data, terminal=False)
                self.assertEqual((status, raw), (0, b""))
                self.assertEqual(self.read("out.csv"), reference(OTHER).output)


if __name__ == "__main__":
    main()
