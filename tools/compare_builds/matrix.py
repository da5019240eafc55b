"""The invocations both programs run: the command line as the end-to-end
tests exercise it, over the inputs of inputs.py, the repository's own sample
and fuzzing corpora, the rows of tests/shared_rules.tsv, and the benchmark's
inputs when asked for."""

import glob
import os

from inputs import (CRAFTED, FS, GZIPPED, MALFORMED, OTHER, SMALL, archives, gz, large, make_zip, mixed_lines,
                    records)
from runner import DIR, Case

# Plain files large enough to be cut into several pieces for the threads.
LARGE = [
    ("large", large(1, 2_000_000)),
    ("large, malformed lines", large(2, 1_500_000, malformed_every=40)),
    ("long line", b"x" * 600_000 + FS + b" y \r\n" + b'"ab",c\n' + b"z" * 300_000),
]


def plain_ways(label, data, threads=()):
    """A plain file named in every way the command line allows."""
    files = {"in.fec": data}
    cases = [
        Case(f"{label}: two names", [["in.fec", "out.csv"]], files),
        Case(f"{label}: one name", [["in.fec"]], files),
        Case(f"{label}: stdin to a file", [["-", "out.csv"]], files, stdin="in.fec"),
        Case(f"{label}: to stdout", [["in.fec", "-"]], files),
        Case(f"{label}: stdin to stdout", [["-"]], files, stdin="in.fec"),
        Case(f"{label}: pipe to stdout", [["-", "-"]], {}, pipe=data),
        Case(f"{label}: pipe to a file", [["-", "out.csv"]], {}, pipe=data),
    ]
    for n in threads:
        cases.append(Case(f"{label}: --threads={n}", [[f"--threads={n}", "in.fec", "out.csv"]], files))
        cases.append(Case(f"{label}: --threads={n} from stdin", [[f"--threads={n}", "-", "-"]], files,
                          stdin="in.fec"))
    return cases


def plain_cases(repo):
    cases = []
    with open(os.path.join(repo, "examples", "sample.fec"), "rb") as f:
        cases += plain_ways("sample.fec", f.read(), threads=(1, 2))
    for label, data in CRAFTED:
        cases += plain_ways(label, data, threads=(1, 2))
    for label, data in LARGE:
        cases += plain_ways(label, data, threads=(1, 2, 3, 8, 1024))
    return cases


def named(label, given, data=b"a" + FS + b"b\n", files=None, args=None):
    return Case(label, [args or [given]], {given: data, **(files or {})})


def naming_cases(repo):
    """Output names derived from one argument, and names of every shape."""
    givens = ["data.v2.fec", "123", ".hidden.fec", "..x.y.fec", "in.d/x.y.fec", "./in/x.fec", "x.fec.gz",
              "UPPER.FEC", "-h.fec", "noext", "a.b.c", "trailing.", ".fec", "...", "dir/.hidden", "in.d/x",
              "space name.fec", "caf\u00e9.fec", "caf\udce9.fec", "a\tb.fec", "-"]
    givens += [given for given, _ in shared_rules(repo, "output") if given not in givens]
    cases = []
    for given in givens:
        args = ["./-"] if given == "-" else [given]
        cases.append(named(f"derived name of {given!r}", given.removeprefix("./"), args=args))
    for given in ("x.fec.gz", "x.v2.fec.gz", "in.d/y.gz", "renamed.fec"):
        cases.append(named(f"derived name of gzip {given!r}", given, gz(SMALL)))
    cases += [
        named("three arguments", "in.fec", args=["in.fec", "result", "ignored.csv"]),
        named("three arguments, stdout", "in.fec", args=["in.fec", "-", "ignored.csv"]),
        named("./- as input", "-", args=["./-", "out.csv"]),
        named("./--help as input", "--help", args=["./--help", "help.csv"]),
        named("./--help alone", "--help", args=["./--help"]),
        named("-h.fec", "-h.fec", args=["-h.fec"]),
        named("--name that is no option", "--name", args=["--name", "out.csv"]),
        named("--name alone", "--name", args=["--name"]),
        named("--name as the output", "in.fec", args=["in.fec", "--name"]),
        named("./--threads=3 as input", "--threads=3", args=["--threads=2", "./--threads=3", "o.csv"]),
        Case("--name missing", [["--name"]]),
        Case("--help after an option", [["--threads=2", "--help"]]),
        Case("--version after an option", [["--threads=2", "--version"]]),
    ]
    return cases


def control_byte_cases():
    """Names that messages quote, missing and with a malformed line."""
    cases = []
    for name in ("a\nb.fec", "\x1b[2J\t'x'.fec", "it's.fec", "tab\there.fec", "del\x7f.fec", "caf\udce9.fec",
                 "$(x)`y`.fec", "back\\slash.fec"):
        cases.append(Case(f"{name!r} missing", [[name, "out.csv"]]))
        cases.append(Case(f"{name!r} malformed", [[name, "out.csv"]], {name: b'"q",x\nok\n'}))
        cases.append(Case(f"{name!r} as the output", [["in.fec", name]], {"in.fec": b"a\n"}))
        cases.append(Case(f"{name!r} in a missing folder", [["in.fec", name + "/out.csv"]], {"in.fec": b"a\n"}))
    return cases


def refusal_cases():
    """Inputs that cannot be read and outputs that must not be written."""
    data = b"a" + FS + b"b\n"
    old = {"old.csv": b"earlier work\r\n"}
    return [
        Case("missing input", [["missing.fec"]]),
        Case("missing input, output kept", [["missing.fec", "old.csv"]], old),
        Case("folder as input", [["folder.fec"]], {"folder.fec": DIR}),
        Case("folder as input, output kept", [["folder.fec", "old.csv"]], {"folder.fec": DIR, **old}),
        Case("folder as stdin", [["-", "out.csv"]], {"folder": DIR}, stdin="folder"),
        Case("output is the input", [["in.fec", "in.fec"]], {"in.fec": data}),
        Case("output is ./the input", [["in.fec", "./in.fec"]], {"in.fec": data}),
        Case("output is the input through a folder", [["in.fec", "sub/../in.fec"]], {"in.fec": data, "sub": DIR}),
        Case("derived output is the input", [["x.csv"]], {"x.csv": data}),
        Case("output links to the input", [["in.fec", "soft.csv"]],
             {"in.fec": data, "soft.csv": ("symlink", "in.fec")}),
        Case("output is a hard link of the input", [["in.fec", "hard.csv"]],
             {"in.fec": data, "hard.csv": ("hardlink", "in.fec")}),
        Case("output is an existing .fec", [["a.fec", "b.fec"]], {"a.fec": data, "b.fec": b"b\n"}),
        Case("output is an existing .FEC", [["a.fec", "B.FEC"]], {"a.fec": data, "B.FEC": b"b\n"}),
        Case("output is an existing .Fec in a folder", [["a.fec", "d/b.Fec"]], {"a.fec": data, "d/b.Fec": b"b\n"}),
        Case("output links to an existing .fec", [["a.fec", "sl.csv"]],
             {"a.fec": data, "b.fec": b"b\n", "sl.csv": ("symlink", "b.fec")}),
        Case("output is a new .fec", [["a.fec", "new.fec"]], {"a.fec": data}),
        Case("pattern of two inputs", [["2026a.fec", "2026b.fec"]], {"2026a.fec": data, "2026b.fec": data}),
        Case("pattern of three inputs", [["2026a.fec", "2026b.fec", "2026c.fec"]],
             {"2026a.fec": data, "2026b.fec": data, "2026c.fec": data}),
        Case("output in a missing folder", [["in.fec", "no/such/out.csv"]], {"in.fec": data}),
        Case("output is a folder", [["in.fec", "outdir"]], {"in.fec": data, "outdir": DIR}),
        Case("output is a dangling link", [["in.fec", "dangling.csv"]],
             {"in.fec": data, "dangling.csv": ("symlink", "nowhere/x.csv")}),
        Case("output overwrites an older file", [["in.fec", "old.csv"]], {"in.fec": data, **old}),
        Case("output is /dev/null", [["in.fec", "/dev/null"]], {"in.fec": data}),
        Case("input is /dev/null", [["/dev/null", "out.csv"]]),
        Case("stdout is the input", [["x.fec", "-"]], {"x.fec": data}, stdout_to="x.fec"),
        Case("stdout is stdin's file", [["-", "-"]], {"x.fec": data}, stdin="x.fec", stdout_to="x.fec"),
        Case("stdout is another file", [["x.fec", "-"]], {"x.fec": data, "o.csv": b"before\n"}, stdout_to="o.csv"),
        Case("gzip stdout is the input", [["x.fec.gz", "-"]], {"x.fec.gz": gz(data)}, stdout_to="x.fec.gz"),
    ]


def command_line_cases():
    return [
        Case("no arguments", [[]]),
        Case("--help", [["--help"]]),
        Case("-h", [["-h"]]),
        Case("--version", [["--version"]]),
        Case("--help with another argument", [["--help", "x.fec"]]),
        Case("-h with another argument", [["-h", "in.fec"]], {"in.fec": b"a\n"}),
        Case("--version with another argument", [["--version", "--help"]]),
        Case("--help as the output", [["in.fec", "--help"]], {"in.fec": b"a\n"}),
        Case("- alone, empty stdin", [["-"]]),
        Case("empty argument", [[""]]),
        Case("empty output argument", [["in.fec", ""]], {"in.fec": b"a\n"}),
        Case("-- alone", [["--"]]),
        Case("--bogus", [["--bogus", "in.fec"]], {"in.fec": b"a\n"}),
        Case("--threads then --bogus", [["--threads=2", "--bogus"]]),
    ]


def gzip_cases():
    cases = []
    for label, data in GZIPPED:
        files = {"x.fec.gz": data}
        cases += [
            Case(f"gzip {label}: one name", [["x.fec.gz"]], files),
            Case(f"gzip {label}: to stdout", [["x.fec.gz", "-"]], files),
            Case(f"gzip {label}: stdin to a file", [["-", "out.csv"]], files, stdin="x.fec.gz"),
            Case(f"gzip {label}: pipe to stdout", [["-", "-"]], {}, pipe=data),
            Case(f"gzip {label}: --threads=1", [["--threads=1", "x.fec.gz", "out.csv"]], files),
        ]
    for label, data in CRAFTED:
        cases.append(Case(f"gzip of {label}", [["x.fec.gz", "out.csv"]], {"x.fec.gz": gz(data)}))
    return cases


def zip_ways(label, data, thorough):
    """An archive converted into a folder, into stdout, and from stdin."""
    files = {"day.zip": data}
    # Members convert at once: their messages come in any order.
    many = dict(unordered=True)
    cases = [
        Case(f"zip {label}: one name", [["day.zip"]], files, **many),
        Case(f"zip {label}: into a folder", [["day.zip", "outdir"]], files, **many),
        Case(f"zip {label}: into stdout", [["day.zip", "-"]], files, **many),
        Case(f"zip {label}: one thread", [["--threads=1", "day.zip", "outdir"]], files),
        Case(f"zip {label}: one thread into stdout", [["--threads=1", "day.zip", "-"]], files),
        Case(f"zip {label}: stdin into a folder", [["-", "out"]], files, stdin="day.zip", **many),
        Case(f"zip {label}: pipe", [["-", "-"]], {}, pipe=data),
    ]
    if not thorough:
        return cases
    cases += [
        Case(f"zip {label}: into an existing file", [["day.zip", "taken"]], {**files, "taken": b"mine\n"}, **many),
        Case(f"zip {label}: into an existing folder", [["day.zip", "kept"]], {**files, "kept/other.txt": b"mine\n"},
             **many),
        Case(f"zip {label}: two threads", [["--threads=2", "day.zip", "outdir"]], files, **many),
    ]
    for k, n in ((0, 1), (0, 2), (1, 2), (0, 3), (1, 3), (2, 3), (4, 5)):
        cases.append(Case(f"zip {label}: --share={k}/{n}", [["--threads=1", f"--share={k}/{n}", "day.zip", "shared"]],
                          files))
    for n in (2, 3):
        cases.append(Case(f"zip {label}: {n} shares in turn",
                          [["--threads=2", f"--share={k}/{n}", "day.zip", "shared"] for k in range(n)], files,
                          **many))
    return cases


def zip_cases(repo):
    cases = []
    for label, data in archives():
        cases += zip_ways(label, data, thorough=True)
    for label, data in CRAFTED:
        cases.append(Case(f"zip of {label}", [["day.zip", "-"]], {"day.zip": make_zip([("in.fec", data)])}))
    archive = make_zip([("a.fec", SMALL), ("sub/b.fec", OTHER)])
    cases += [
        Case("zip output is the archive", [["day.zip", "day.zip"]], {"day.zip": archive}),
        Case("zip output is an existing .fec", [["day.zip", "x.fec"]], {"day.zip": archive, "x.fec": b"x\n"}),
        Case("zip output folder holds a link to a .fec", [["day.zip", "kept"]],
             {"day.zip": archive, "x.fec": b"x\n", "kept/a.csv": ("symlink", "../x.fec")}),
        Case("zip output folder holds the output", [["day.zip", "kept"]],
             {"day.zip": archive, "kept/a.csv": b"older\n"}),
        Case("zip output folder holds a folder where a file goes", [["day.zip", "kept"]],
             {"day.zip": archive, "kept/a.csv": DIR}),
        Case("zip output in a missing folder", [["day.zip", "no/such/out"]], {"day.zip": archive}),
        Case("zip output beside it", [["sub/day.v2.zip"]], {"sub/day.v2.zip": archive}),
        Case("zip named .fec", [["bundle.fec"]], {"bundle.fec": archive}),
        Case("zip named .fec to a file", [["bundle.fec", "out.csv"]], {"bundle.fec": archive}),
        Case("zip three arguments", [["day.zip", "out", "extra"]], {"day.zip": archive}),
        Case("zip --range", [["--range=0-5", "day.zip", "o.csv"]], {"day.zip": archive}),
    ]
    cases += shared_rule_archives(repo)
    return cases


def range_cases():
    """--range over several cuts of a file, with and without --write-at."""
    files = {
        "mixed": mixed_lines(60, 1),
        "CR LF": mixed_lines(60, 2, (b"\r\n",)),
        "lone CRs": mixed_lines(60, 3, (b"\r",)),
        "no last end": mixed_lines(40, 4) + b"tail" + FS + b"x",
        "0x1A inside": mixed_lines(30, 5) + b"cut\x1a" + MALFORMED + mixed_lines(30, 6),
        "0x1A first": b"\x1a" + mixed_lines(10, 7),
        "long line": b"x" * 5000 + b"\r\n" + b'"ab",c' + b"\r" + b"y" * 3000,
        "large": large(2, 1_500_000, malformed_every=40),
    }
    cases = []
    for label, data in files.items():
        size = len(data)
        step = max(1, size // 23)
        cuts = sorted(set(range(0, size, step)) | {size})
        given = {"in.fec": data}
        for start, end in zip(cuts, cuts[1:]):
            cases.append(Case(f"--range {label} {start}-{end}", [[f"--range={start}-{end}", "in.fec", "part.csv"]],
                              given))
        crlf = data.find(b"\r\n") + 1
        for start, end in ((0, size), (0, size + 100), (size, size + 10), (size + 10, size + 1000), (0, 0),
                           (3, 3), (crlf, crlf + 1), (crlf - 1, crlf), (0, 1), (1, 2)):
            cases.append(Case(f"--range {label} {start}-{end}",
                              [["--threads=2", f"--range={start}-{end}", "in.fec", "part.csv"]], given))
        # Every range into one file, where it belongs: sizes from /dev/null first.
        ranges = list(zip(cuts, cuts[1:]))
        cases.append(Case(f"--range {label} sizes", [[f"--range={a}-{b}", "in.fec", "/dev/null"] for a, b in ranges],
                          given))
        whole = records(1, 0)  # stands for the file written before
        cases += [
            Case(f"--write-at {label} into a new file", [["--range=0-%d" % size, "--write-at=100", "in.fec", "o.csv"]],
                 given),
            Case(f"--write-at {label} into an existing file", [["--range=%d-%d" % (step, size), "--write-at=7",
                                                                "in.fec", "o.csv"]], {**given, "o.csv": b"\xff" * 50}),
            Case(f"--write-at {label} at 0", [["--range=0-%d" % step, "--write-at=0", "in.fec", "o.csv"]],
                 {**given, "o.csv": whole * 3}),
            Case(f"--write-at {label} ranges in reverse",
                 [[f"--range={a}-{b}", f"--write-at={a * 2}", "in.fec", "o.csv"] for a, b in reversed(ranges)], given),
        ]
    return cases


def option_refusal_cases():
    """Options that cannot be taken, and options used where they do not fit."""
    data = mixed_lines(10, 10)
    files = {"in.fec": data, "in.fec.gz": gz(data), "day.zip": make_zip([("a.fec", data)])}
    argument_lists = [
        ["--threads=0", "in.fec"], ["--threads=x", "in.fec"], ["--threads=", "in.fec"], ["--threads=-1", "in.fec"],
        ["--threads=1025", "in.fec", "o.csv"], ["--threads=1024", "in.fec", "o.csv"], ["--threads=2.5", "in.fec"],
        ["--threads=02", "in.fec", "o.csv"], ["--threads= 2", "in.fec"], ["--threads=+2", "in.fec"],
        ["--threads=99999999999999999999", "in.fec"], ["--threads", "in.fec"], ["--threads=2"],
        ["--threads=1", "--threads=2", "in.fec", "o.csv"],
        ["--range=5", "in.fec", "o.csv"], ["--range=9-5", "in.fec", "o.csv"], ["--range=5-3", "in.fec", "o.csv"],
        ["--range=a-b", "in.fec", "o.csv"], ["--range=-5", "in.fec", "o.csv"], ["--range=5-", "in.fec", "o.csv"],
        ["--range=", "in.fec", "o.csv"], ["--range=0-99999999999999999999", "in.fec", "o.csv"],
        ["--range=0-5", "in.fec"], ["--range=0-5", "in.fec", "-"], ["--range=0-5"],
        ["--range=0-5", "in.fec.gz", "o.csv"], ["--range=0-5", "day.zip", "o.csv"], ["--range=0-5", "missing", "o"],
        ["--range=0-5", "--range=5-9", "in.fec", "o.csv"],
        ["--write-at=4", "in.fec", "o.csv"], ["--write-at=", "in.fec", "o.csv"],
        ["--range=0-5", "--write-at=x", "in.fec", "o.csv"], ["--range=0-5", "--write-at=", "in.fec", "o.csv"],
        ["--range=0-5", "--write-at=-1", "in.fec", "o.csv"], ["--write-at=0", "--range=0-5", "in.fec", "o.csv"],
        ["--range=0-5", "--write-at=0", "in.fec", "-"],
        ["--share=2/2", "day.zip", "o"], ["--share=0/0", "day.zip", "o"], ["--share=1", "day.zip", "o"],
        ["--share=x/y", "day.zip", "o"], ["--share=/2", "day.zip", "o"], ["--share=0/", "day.zip", "o"],
        ["--share=", "day.zip", "o"], ["--share=0/2", "day.zip", "-"], ["--share=0/2", "day.zip"],
        ["--share=0/2", "--range=0-5", "in.fec", "o.csv"], ["--range=0-5", "--share=0/2", "day.zip", "o"],
        ["--share=0/2", "in.fec", "o.csv"], ["--share=0/2", "in.fec.gz", "o.csv"], ["--share=0/2"],
        ["--share=0/2", "--write-at=0", "day.zip", "o"], ["in.fec", "--threads=2"], ["in.fec", "o.csv", "--threads=2"],
    ]
    cases = [Case("options " + " ".join(args), [args], files) for args in argument_lists]
    cases += [
        Case("--range of a pipe", [["--range=0-5", "-", "o.csv"]], {}, pipe=data),
        Case("--range of stdin's file", [["--range=0-50", "-", "o.csv"]], {"in.fec": data}, stdin="in.fec"),
        Case("--share of a pipe", [["--share=0/2", "-", "o"]], {}, pipe=files["day.zip"]),
        Case("--share of stdin's file", [["--share=1/2", "-", "o"]], {"day.zip": files["day.zip"]}, stdin="day.zip"),
    ]
    return cases


def shared_rules(repo, rule):
    """The rows of tests/shared_rules.tsv for `rule`: (given, answer)."""
    with open(os.path.join(repo, "tests", "shared_rules.tsv"), encoding="utf-8") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if line.strip() and not line.startswith("#")]
    return [(given, answer) for kind, given, answer in rows if kind == rule]


def shared_rule_archives(repo):
    """Inputs told by their first bytes, members by their names, statuses of
    a run over members that convert, skip a line or are refused."""
    cases = []
    for given, _ in shared_rules(repo, "kind"):
        data = b"" if given == "-" else bytes.fromhex(given)
        cases.append(Case(f"kind of {given}", [["k.bin", "k.out"]], {"k.bin": data}))
        cases.append(Case(f"kind of {given} with a record", [["k.bin", "k.out"]], {"k.bin": data + b"x" + FS + b"y\n"}))
    for given, _ in shared_rules(repo, "filing"):
        archive = make_zip([(given, b"a" + FS + b"b\n"), ("sure.fec", b"c\n")])
        cases.append(Case(f"member named {given}", [["day.zip"]], {"day.zip": archive}))
    made = {"0": b"a\n", "2": b'"ab",c\n', "1": b"a\n"}
    for given, _ in shared_rules(repo, "status"):
        members = [(f"{'../' if s == '1' else ''}m{n}.fec", made[s]) for n, s in enumerate(given.split())]
        cases.append(Case(f"members of status {given}", [["--threads=1", "day.zip"]], {"day.zip": make_zip(members)}))
    return cases


def corpus_cases(repo):
    """Every input of the fuzzing corpora, converted as a file; the zip
    target's as archives."""
    cases = []
    for target in ("conversion_fuzzer", "line_reader_fuzzer", "tokenizer_fuzzer", "gzip_fuzzer"):
        for path in sorted(glob.glob(os.path.join(repo, "fuzz", "corpus", target, "*"))):
            with open(path, "rb") as f:
                data = f.read()
            cases.append(Case(f"corpus {target}/{os.path.basename(path)}", [["in.fec", "out.csv"]], {"in.fec": data}))
    for path in sorted(glob.glob(os.path.join(repo, "fuzz", "corpus", "zip_fuzzer", "*"))):
        with open(path, "rb") as f:
            data = f.read()
        name = f"corpus zip_fuzzer/{os.path.basename(path)}"
        cases.append(Case(name, [["--threads=1", "day.zip", "out"]], {"day.zip": data}))
        cases.append(Case(name + " into stdout", [["--threads=1", "day.zip", "-"]], {"day.zip": data}))
    return cases


def bench_inputs(folder):
    """The benchmark's inputs under `folder`: RECORDS/*.fec, RECORDS/*.fec.gz
    and day-*.zip, as bench/run lays them out."""
    found = set()
    for pattern in ("*.fec", "*.fec.gz", "*/*.fec", "*/*.fec.gz", "day-*.zip"):
        found.update(glob.glob(os.path.join(folder, pattern)))
    return sorted(os.path.abspath(path) for path in found)


def bench_cases(folder):
    """Each benchmark input converted whole, read where it lies: named, and
    a file's also on standard input."""
    cases = []
    for path in bench_inputs(folder):
        name = f"bench {os.path.relpath(path, folder)}"
        if path.endswith(".zip"):
            cases.append(Case(name, [[path, "out"]], unordered=True, timeout=1800))
        else:
            cases.append(Case(name, [[path, "out.csv"]], timeout=1800))
            cases.append(Case(name + " from stdin", [["-", "out.csv"]], stdin=path, timeout=1800))
    return cases


def matrix(repo):
    """Every invocation but the benchmark's, in a fixed order."""
    return (command_line_cases() + plain_cases(repo) + naming_cases(repo) + control_byte_cases() + refusal_cases()
            + gzip_cases() + zip_cases(repo) + range_cases() + option_refusal_cases() + corpus_cases(repo))
