"""The bytes the comparison feeds to both programs: small crafted files,
seeded generated ones, and gzip files and zip archives made from them.
Everything here is a pure function of its arguments, so every run of the
comparison, on every machine, builds the same inputs."""

import gzip
import io
import random
import struct
import zipfile
import zlib
from unittest import mock

FS = b"\x1c"
VT = b"\x0b"
FF = b"\x0c"


def records(count, seed, ends=(b"\n", b"\r\n", b"\r")):
    """Filing-like records with padding, stray quotes, commas, high bytes
    and every line end; no line starts with a double quote."""
    rng = random.Random(seed)
    words = [b"Smith, John", b"  padded \t", b'say "hi"', b"8.00", b"caf\xe9", b"", b"ACME", b"\x85\xa0"]
    lines = []
    for i in range(count):
        fields = [b"R%05d" % i] + [rng.choice(words) + b"%d" % rng.randrange(10 ** 6)
                                   for _ in range(rng.randrange(1, 6))]
        lines.append(FS.join(fields) + rng.choice(ends))
    return b"".join(lines)


def mixed_lines(count, seed, ends=(b"\n", b"\r\n", b"\r")):
    """Short lines of every kind the conversion tells apart, malformed ones
    among them, so that a cut anywhere meets each."""
    rng = random.Random(seed)
    kinds = [b"a" + FS + b"b", b'"q' + FS + b'x"' + FS + b"y", b"# c", b"", b" \t", b'"ab",c', b"z" * 30,
             b'"x"\0y', FF + b'"f"' + FS + b"g", b"n\0ul" + FS + b"l"]
    return b"".join(rng.choice(kinds) + rng.choice(ends) for _ in range(count))


def large(seed, size, malformed_every=0):
    """About `size` bytes of records, several pieces for the parallel
    conversion; with `malformed_every`, one malformed line in so many."""
    rng = random.Random(seed)
    out, i = [], 0
    total = 0
    while total < size:
        if malformed_every and rng.randrange(malformed_every) == 0:
            line = b'"bad %d",x\r\n' % i
        else:
            line = records(1, seed * 1000003 + i)
        out.append(line)
        total += len(line)
        i += 1
    return b"".join(out)


# Small plain files: name, bytes. Line ends, 0x1A, malformed lines,
# quoting, NUL, white space, comments, high bytes.
CRAFTED = [
    ("empty", b""),
    ("LF ends", b"a" + FS + b"b\nc" + FS + b"d\n"),
    ("CR ends", b"a" + FS + b"b\rc" + FS + b"d\r"),
    ("CR LF ends", b"a" + FS + b"b\r\nc" + FS + b"d\r\n"),
    ("mixed ends, no last end", b"one\ntwo\rthree\r\nlast"),
    ("CR at the very end", b"a\r\nb\r"),
    ("blank and white lines", b"\n \t \r\n" + VT + FF + b"\n\n"),
    ("comments", b"#note" + FS + b"x\n   #note\n" + FS + b"#x\n"),
    ("empty fields", FS + FS + b"\n" + FS + b"\n"),
    ("commas and quotes", b"A" + FS + b"Smith, John" + FS + b'say "hi"\n'),
    ("padding", b" a " + FS + b"\tb\t" + FS + VT + b"c" + FF + b"\n"),
    ("0x1A in a line", b"a" + FS + b"b\x1ac\nd\n"),
    ("0x1A first", b"\x1aa" + FS + b"b\n"),
    ("0x1A after a CR", b"a\r\x1a\nb\n"),
    ("high bytes", b"\x85\xa0\xff" + FS + b"caf\xc3\xa9\n"),
    ("NUL bytes", b"a,b\0c\n\0\n" + FS + b"\0" + FS + b"\n"),
    ("malformed lines", b'ok\r\n"ab",c\r\nnext\r\n"x"\0y\n'),
    ("only malformed", b'"a"b\n"c",d\n'),
    ("quoted fields", b'"ab"\n"a' + FS + b'b"\n"ab"' + FS + b'c\n"ab"' + FS + b'"cd"\n"a""b"\n"a,b"\n'
     b'  "pad"  \n"open' + FS + b"ends\n" + VT + b'"ab"\n"a"\0"b"\n"x' + FF + b'"y"' + FS + b"z\n"),
    ("quote after FF", b"a" + FF + b'"b' + FS + b'c",d\n' + FF + b'"q"\n'),
    ("every byte", bytes(b for b in range(256) if b != 0x1A) + b"\n" + bytes(range(0x1B)) + b"\n"),
    ("mixed lines", mixed_lines(400, 1)),
    ("records", records(300, 2)),
]


def gz(data):
    return gzip.compress(data, mtime=0)


def gz_with_every_header_field(data):
    """A member whose header carries an extra field, a name, a comment and
    the header's own CRC."""
    header = b"\x1f\x8b\x08" + bytes([2 | 4 | 8 | 16]) + bytes(4) + b"\x00\x03"
    header += struct.pack("<H", 6) + b"ab\x02\x00xy" + b"x.fec\0" + b"a comment\0"
    header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    body = zlib.compressobj(9, zlib.DEFLATED, -15)
    return header + body.compress(data) + body.flush() + struct.pack("<II", zlib.crc32(data), len(data))


def deflate_broken_at(data, at):
    """Raw deflate data that decodes `data[:at]`, then meets a block of the
    reserved type."""
    body = zlib.compressobj(6, zlib.DEFLATED, -15)
    return body.compress(data[:at]) + body.flush(zlib.Z_FULL_FLUSH) + b"\x07" + bytes(16)


def patched(data, offset, fmt, change):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, change(struct.unpack_from(fmt, data, offset)[0]))
    return bytes(data)


TEXT = records(2000, 11) + b"last" + FS + b"without a line end"
SMALL = records(40, 12)
OTHER = records(300, 13)
MALFORMED = b'ok\r\n"ab",c\r\nnext\r\n"x"\0y\n'
MIDDLE = TEXT.index(b"R01000") + 3
TEXT_GZ = gz(TEXT)

# gzip files, whole, damaged, and bytes that only look like one.
GZIPPED = [
    ("one member", TEXT_GZ),
    ("every header field", gz_with_every_header_field(SMALL)),
    ("empty member", gz(b"")),
    ("two members split in a line", gz(TEXT[:MIDDLE]) + gz(TEXT[MIDDLE:])),
    ("empty member between two", gz(SMALL) + gz(b"") + gz(OTHER)),
    ("members split in CR LF", gz(b"a" + FS + b"b\r") + gz(b'\n"x",y\nlast\n')),
    ("malformed lines", gz(MALFORMED)),
    ("0x1A then a member", gz(b"a" + FS + b"b\n\x1ac\n") + gz(b"d\n")),
    ("large, malformed lines", gz(large(3, 600_000, malformed_every=500))),
    ("cut in the header", TEXT_GZ[:5]),
    ("cut after the header", TEXT_GZ[:10]),
    ("cut in the data", TEXT_GZ[:len(TEXT_GZ) // 2]),
    ("cut before the trailer", TEXT_GZ[:-8]),
    ("cut in the trailer", TEXT_GZ[:-3]),
    ("second member cut", gz(SMALL) + gz(OTHER)[:200]),
    ("wrong CRC", patched(TEXT_GZ, len(TEXT_GZ) - 8, "<I", lambda crc: crc ^ 1)),
    ("wrong length", patched(TEXT_GZ, len(TEXT_GZ) - 4, "<I", lambda size: size + 1)),
    ("corrupt data", TEXT_GZ[:10] + deflate_broken_at(TEXT, MIDDLE)),
    ("trailing junk", TEXT_GZ + b"junk\n"),
    ("trailing magic", TEXT_GZ + b"\x1f\x8b"),
    ("trailing zeros", TEXT_GZ + bytes(64)),
    ("method 9", b"\x1f\x8b\x09x" + FS + b"y\n"),
    ("reserved flag", b"\x1f\x8b\x08\x20a" + FS + b"b\n"),
    ("two magic bytes", b"\x1f\x8b"),
    ("central directory magic", b"PK\x01\x02" + FS + b"x\n"),
    ("three zip magic bytes", b"PK\x03"),
]

STORED = zipfile.ZIP_STORED
DEFLATED = zipfile.ZIP_DEFLATED
DATE = (2026, 1, 2, 3, 4, 6)


class Unseekable:
    """A stream zipfile cannot seek back in, so it writes each member's CRC
    and sizes after its data, in a data descriptor."""

    def __init__(self, sink):
        self.sink = sink

    def write(self, data):
        return self.sink.write(data)

    def flush(self):
        pass


def make_zip(members, zip64=False, stream=False):
    """An archive of (name or ZipInfo, bytes[, method]), in this order.

    `zip64`: zip64 extra fields in every header, a zip64 end record, and an
    end record whose count, size and offset all say "see the zip64 record".
    `stream`: data descriptors."""
    buffer = io.BytesIO()
    archive = zipfile.ZipFile(Unseekable(buffer) if stream else buffer, "w")
    for name, data, *method in members:
        if isinstance(name, zipfile.ZipInfo):
            info = name
        else:
            info = zipfile.ZipInfo(name, date_time=DATE)
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o644 << 16
        info.compress_type = method[0] if method else DEFLATED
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
    return data[:end + 8] + struct.pack("<HHII", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + data[end + 20:]


def renamed(data, old, new):
    """The archive with a member's name bytes replaced in both of its
    headers (same length), as another tool would have written them."""
    assert len(old) == len(new)
    return data.replace(old, new)


def directory(data):
    """{member name: (offset of its central directory entry, of its local header)}."""
    end = data.rindex(b"PK\x05\x06")
    count, _, position = struct.unpack_from("<HII", data, end + 10)
    found = {}
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, position + 28)
        name = data[position + 46:position + 46 + name_length].decode()
        found[name] = (position, struct.unpack_from("<I", data, position + 42)[0])
        position += 46 + name_length + extra_length + comment_length
    return found


ZIP_FIELDS = {"flags": (8, 6, "<H"), "method": (10, 8, "<H"), "crc": (16, 14, "<I"), "size": (24, 22, "<I")}


def patch_member(data, name, field, change):
    """`change` applied to one member's field in both of its headers."""
    central, local = directory(data)[name]
    central_offset, local_offset, fmt = ZIP_FIELDS[field]
    data = patched(data, central + central_offset, fmt, change)
    return patched(data, local + local_offset, fmt, change)


def link_member(name, target):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    return (info, target)


GOOD = ("good.fec", SMALL)


def archives():
    """Zip archives: name, bytes."""
    broken = make_zip([("bad.fec", deflate_broken_at(OTHER, len(OTHER) // 2), STORED), GOOD])
    broken = patch_member(patch_member(broken, "bad.fec", "method", lambda _: 8), "bad.fec", "size",
                          lambda _: len(OTHER))
    intact = make_zip([GOOD, ("b.fec", OTHER)])
    end = intact.rindex(b"PK\x05\x06")
    many = [(f"d{n % 3}/m{n}.fec", mixed_lines(5 * n * n + 1, 20 + n)) for n in range(14)]
    return [
        ("stored", make_zip([("z.fec", SMALL, STORED), ("a.fec", OTHER, STORED)])),
        ("deflated", make_zip([("a.fec", TEXT), ("b.fec", OTHER)])),
        ("folders, other members, any case",
         make_zip([("2026/", b""), ("2026/a.1.fec", SMALL), ("2026/a.2.fec", OTHER), ("B.FEC", SMALL),
                   ("notes.txt", SMALL), ("x.fec.txt", SMALL), ("deep/er/d.Fec", OTHER, STORED),
                   ("v1.2/c.fec", SMALL), ("empty.fec", b"")])),
        ("UTF-8 names", make_zip([("\u00e4/\u00f6.fec", SMALL)])),
        ("old code page names", renamed(make_zip([("caf_/x.fec", SMALL), ("caf_.fec", OTHER)]), b"caf_", b"caf\x82")),
        ("zip64", make_zip([("a.fec", SMALL), ("b/c.fec", OTHER, STORED)], zip64=True)),
        ("data descriptors", make_zip([("a.fec", SMALL), ("b.fec", OTHER, STORED), ("c.fec", TEXT)], stream=True)),
        ("data descriptors, zip64", make_zip([("a.fec", SMALL), ("b.fec", OTHER, STORED)], stream=True, zip64=True)),
        ("malformed lines and 0x1A",
         make_zip([("bad.fec", MALFORMED), ("stop.fec", b"a\n\x1ab\n"), ("after.fec", SMALL)])),
        ("many members, sizes apart", make_zip(many + [("empty.fec", b"")])),
        ("refused: parent", make_zip([("../x.fec", OTHER), GOOD])),
        ("refused: deep parent", make_zip([("a/../../x.fec", OTHER), GOOD])),
        ("refused: absolute", make_zip([("/compare-builds-absolute.fec", OTHER), GOOD])),
        ("refused: drive", make_zip([("C:\\compare-builds.fec", OTHER), GOOD])),
        ("refused: backslash", make_zip([("..\\x.fec", OTHER), ("a\\b.fec", SMALL), GOOD])),
        ("refused: colon", make_zip([("c:x.fec", OTHER), ("a:b.fec", SMALL), GOOD])),
        ("refused: control bytes", make_zip([("a\x1b[2J.fec", OTHER), ("t\tab.fec", SMALL), GOOD])),
        ("refused: trailing dot and space", make_zip([("dot.fec.", OTHER), ("space.fec ", SMALL),
                                                     ("dir./x.fec", SMALL), ("dir /y.fec", SMALL), GOOD])),
        ("refused: link", make_zip([link_member("link.fec", b"../outside.fec"), GOOD])),
        ("refused only", make_zip([("../a.fec", b"a\n"), ("b.fec/", b"")])),
        ("encrypted", patch_member(make_zip([("secret.fec", OTHER), GOOD]), "secret.fec", "flags",
                                   lambda flags: flags | 1)),
        ("unknown method", patch_member(make_zip([("odd.fec", OTHER, STORED), GOOD]), "odd.fec", "method",
                                        lambda _: 12)),
        ("wrong CRC", patch_member(make_zip([("bad.fec", OTHER), GOOD]), "bad.fec", "crc", lambda crc: crc ^ 1)),
        ("corrupt data", broken),
        ("clash: case", make_zip([("A.fec", SMALL), ("a.fec", OTHER)])),
        ("clash: one output", make_zip([("a.fec", SMALL), ("a.FEC", OTHER)])),
        ("clash: folders in case", make_zip([("a.fec", SMALL), ("x/A.fec", b""), ("X/a.fec", OTHER)])),
        ("clash: file where a folder is needed", make_zip([("a.fec", SMALL), ("a.csv/b.fec", OTHER)])),
        ("clash: folder where a file is", make_zip([("d/", b""), ("d.fec", SMALL), ("d.csv/", b"")])),
        ("no .fec member", make_zip([("notes.txt", SMALL), ("dir/", b"")])),
        ("empty archive", make_zip([])),
        ("cut short", intact[:len(intact) // 2]),
        ("directory outside", patched(intact, end + 16, "<I", lambda _: len(intact) + 100)),
    ]
