"""Runs one invocation of a program in a folder and records everything it
did: its statuses, standard output and error, and every file, folder and
link it left in the folder.

What differs between two faithful runs is taken out here, so that the rest
compares bytes: the program's own path in what it prints, the process id in
the names of its hidden temporary files (in messages and in the folder),
and the order of the folder's entries."""

import dataclasses
import hashlib
import os
import stat
import subprocess

DIR = "dir"  # a folder in a case's files


@dataclasses.dataclass
class Case:
    """One invocation: the commands run in turn in a fresh folder that holds
    `files` ({path: bytes, DIR, ("symlink", target) or ("hardlink", path)}).

    Standard input is the file `stdin` (in the folder, unless absolute), or
    a pipe fed `pipe`, or else /dev/null. Standard output is captured, or
    appended to the folder's file `stdout_to`. With `unordered`, standard
    error is compared with its lines grouped by the file they name, each
    file's lines in their order: an archive's members convert at once, so
    their messages interleave as the threads' timing has it, but each
    member's come in line order."""
    name: str
    commands: list
    files: dict = dataclasses.field(default_factory=dict)
    stdin: str = None
    pipe: bytes = None
    stdout_to: str = None
    unordered: bool = False
    timeout: int = 120


@dataclasses.dataclass
class Outcome:
    statuses: list
    stdout: bytes
    stderr: bytes
    tree: dict  # path: ("dir", mode) | ("link", target) | ("file", mode, size, sha256)
    paths: dict  # path in `tree`: the entry's real path in its folder


def populate(folder, files):
    os.makedirs(folder)
    links = []
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, str):  # DIR
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, tuple):
            links.append((path, content))
        else:
            with open(path, "wb") as f:
                f.write(content)
    for path, (kind, target) in links:
        if kind == "symlink":
            os.symlink(target, path)
        else:
            os.link(os.path.join(folder, target), path)


def run_once(program, case, folder, args):
    """One command; gives (status, stdout, stderr, pid)."""
    stdin = subprocess.DEVNULL
    if case.stdin is not None:
        stdin = os.open(os.path.join(folder, case.stdin), os.O_RDONLY)  # a folder too
    elif case.pipe is not None:
        stdin = subprocess.PIPE
    stdout = subprocess.PIPE
    if case.stdout_to is not None:
        stdout = os.open(os.path.join(folder, case.stdout_to), os.O_WRONLY | os.O_APPEND)
    try:
        # The program sees the same argv[0] whichever build it is.
        process = subprocess.Popen(["trovek", *args], executable=program, cwd=folder, stdin=stdin,
                                   stdout=stdout, stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(input=case.pipe, timeout=case.timeout)
            status = process.returncode
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            status = "timed out"
    finally:
        for stream in (stdin, stdout):
            if stream not in (subprocess.DEVNULL, subprocess.PIPE):
                os.close(stream)
    return status, out or b"", err, process.pid


def normalised(data, program, pid):
    data = data.replace(os.fsencode(program), b"TROVEK")
    return data.replace(b".trovek-%d-" % pid, b".trovek-PID-")


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            sha.update(block)
    return sha.hexdigest()


def snapshot(folder, pids):
    """Every entry under `folder`, by its path with the process ids taken out."""
    tree, paths = {}, {}
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            for pid in pids:
                relative = relative.replace(f".trovek-{pid}-", ".trovek-PID-")
            paths[relative] = os.path.relpath(path, folder)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                tree[relative] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                tree[relative] = ("dir", stat.S_IMODE(info.st_mode))
            elif stat.S_ISREG(info.st_mode):
                tree[relative] = ("file", stat.S_IMODE(info.st_mode), info.st_size, digest(path))
            else:
                tree[relative] = ("other", stat.S_IFMT(info.st_mode))
    return dict(sorted(tree.items())), paths


def named_file(message):
    """What a message is about: all of it but the line number and reason,
    where it names a line."""
    return message.split(b": line ", 1)[0]


def run_case(program, case, folder):
    """Runs `case` in `folder`, which must not exist yet; leaves it there."""
    populate(folder, case.files)
    statuses, stdout, stderr, pids = [], b"", b"", []
    for args in case.commands:
        status, out, err, pid = run_once(program, case, folder, args)
        statuses.append(status)
        stdout += normalised(out, program, pid)
        stderr += normalised(err, program, pid)
        pids.append(pid)
    if case.unordered:
        stderr = b"".join(sorted(stderr.splitlines(keepends=True), key=named_file))
    return Outcome(statuses, stdout, stderr, *snapshot(folder, pids))


def first_difference(a, b):
    """Where two byte strings part, and a few bytes of each from there."""
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"at byte {at} ({len(a)} vs {len(b)} bytes: {a[at:at + 24]!r} vs {b[at:at + 24]!r})"


def first_file_difference(path_a, path_b):
    offset = 0
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                at = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
                return f"at byte {offset + at}"
            if not x:
                return "equal"
            offset += len(x)


def differences(old, new, old_folder, new_folder):
    """What tells the two outcomes apart, one phrase each."""
    found = []
    if old.statuses != new.statuses:
        found.append(f"status {old.statuses} vs {new.statuses}")
    if old.stdout != new.stdout:
        found.append("stdout " + first_difference(old.stdout, new.stdout))
    if old.stderr != new.stderr:
        found.append("stderr " + first_difference(old.stderr, new.stderr))
    for path in sorted(set(old.tree) | set(new.tree)):
        a, b = old.tree.get(path), new.tree.get(path)
        if a == b:
            continue
        if a is None or b is None:
            found.append(f"{path!r} only in the {'new' if a is None else 'old'} run")
        elif a[0] == b[0] == "file" and a[3] != b[3]:
            where = first_file_difference(os.path.join(old_folder, old.paths[path]),
                                          os.path.join(new_folder, new.paths[path]))
            found.append(f"{path!r} differs {where} ({a[2]} vs {b[2]} bytes)")
        else:
            found.append(f"{path!r} is {a} vs {b}")
    return found
