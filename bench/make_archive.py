#!/usr/bin/env python3
"""Makes the benchmark's zip archive: a day's filings, one .fec file each.

usage: make_archive.py GENERATE_FEC MEMBERS OUT.zip [realistic|multi]

Each member is `GENERATE_FEC realistic N`, with N drawn so that members range
evenly from 0.1 to 5 MB (about 2.5 MB on average); the draws are seeded, so
every machine gets the same members. With `multi`, each member is a filing of
many record kinds instead, `GENERATE_FEC multi N SEED` with a seed of its own
(so no two filings hold the same records), and one in twenty has every field
in double quotes (`multi-quoted`), as some software writes them. They are deflated as `zip -6` does, by
the zip command where there is one and by Python's zipfile at level 6
elsewhere, with a fixed date and no extra fields, so one tool gives the same
archive every time. The archive appears under its name only once complete.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

SEED = 20261215
SMALLEST, LARGEST = 100_000, 5_000_000
# What generate_fec's records average, by the kind of filing.
BYTES_PER_RECORD = {"realistic": 166, "multi": 177}
DATE = (2026, 12, 15, 0, 0, 0)


def record_counts(members, kind):
    draw = random.Random(SEED)
    # random() alone: its sequence for a seed is the same in every Python 3,
    # unlike the integer draws built on it.
    return [round((SMALLEST + draw.random() * (LARGEST - SMALLEST)) / BYTES_PER_RECORD[kind])
            for _ in range(members)]


def generator_arguments(kind, number, records):
    if kind == "realistic":
        return ["realistic", str(records)]
    return ["multi-quoted" if number % 20 == 0 else "multi", str(records), str(SEED + number)]


def deflate_with_zip(folder, names, part):
    env = dict(os.environ, TZ="UTC")  # zip stores local time
    stamp = "%04d%02d%02d%02d%02d.%02d" % DATE
    for name in names:
        subprocess.run(["touch", "-t", stamp, name], cwd=folder, env=env, check=True)
    # -X leaves out the owner and time extra fields, -D the folder entry.
    subprocess.run(["zip", "-6", "-X", "-D", "-q", part, *names], cwd=folder, env=env, check=True)


def deflate_with_python(folder, names, part):
    with zipfile.ZipFile(part, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo(name, DATE)
            info.external_attr = 0o644 << 16
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(info, source.read(), zipfile.ZIP_DEFLATED, 6)


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[4:] not in ([], ["realistic"], ["multi"]):
        sys.exit(__doc__.split("\n\n")[1])
    generator, members, out = sys.argv[1], int(sys.argv[2]), os.path.abspath(sys.argv[3])
    kind = sys.argv[4] if len(sys.argv) == 5 else "realistic"
    part = out + ".part"
    if os.path.exists(part):
        os.remove(part)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(out)) as folder:
        names = []
        for number, records in enumerate(record_counts(members, kind), 1):
            name = f"filing-{number:04d}.fec"
            with open(os.path.join(folder, name), "wb") as member:
                subprocess.run([generator, *generator_arguments(kind, number, records)], stdout=member, check=True)
            names.append(name)
        if shutil.which("zip"):
            deflate_with_zip(folder, names, part)
        else:
            deflate_with_python(folder, names, part)
    os.replace(part, out)


if __name__ == "__main__":
    main()
