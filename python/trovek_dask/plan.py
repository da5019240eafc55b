"""Which files a run converts and where each output goes, decided on the
client before anything runs: inputs found in folders, outputs named by
trovek's own rule, and the refusal of any two inputs that would write the
same output or of an output that would be an input."""

import os
from dataclasses import dataclass

from .work import quoted_name as q


@dataclass(frozen=True)
class Job:
    """One input and its output, both as the user sees them; `size` is None
    when the input could not be looked at, and `error` then says why."""
    input: str
    output: str
    size: int | None
    error: str | None = None
    kind: str = "plain"  # or "gzip" (converted whole) or "zip" (into a folder), as trovek tells them


class NameClash(ValueError):
    """Two inputs would write the same output, or an output would be an input.
    The message is trovek's form, naming both inputs."""


def output_name_for(path):
    """trovek's rule: the file-name part of the path, cut at its first full
    stop after any it starts with, plus ".csv"; the folder stays."""
    head, tail = os.path.split(path)
    stop = tail.find(".", len(tail) - len(tail.lstrip(".")))
    return os.path.join(head, (tail if stop < 0 else tail[:stop]) + ".csv")


def kind_of(path):
    """What trovek takes a file for, told by its first bytes as trovek tells
    it: "gzip" (1f 8b, whatever follows), "zip" (a local header or an empty
    archive's end record) or "plain"."""
    try:
        with open(path, "rb") as source:
            head = source.read(4)
    except OSError:
        return "plain"  # trovek says why it cannot read it
    if head[:2] == b"\x1f\x8b":
        return "gzip"
    return "zip" if head in (b"PK\x03\x04", b"PK\x05\x06") else "plain"


def is_filing_name(name):
    """trovek's rule: a name ending in ".fec", in any case (ASCII letters
    only, as trovek folds them)."""
    return name[-4:].encode("utf-8", "surrogateescape").lower() == b".fec"


def archive_folder_for(path):
    """trovek's rule for an archive's output: the naming rule without ".csv"
    (day.zip -> day)."""
    return output_name_for(path)[:-len(".csv")]


def find_inputs(paths):
    """Each path as (input, folder it was found in or None, error): a folder
    stands for every file under it whose name ends in .fec, in any case (or
    in .fec.gz), through links to folders too; a folder that cannot be
    read, at the top or inside, is one entry with the reason as its error,
    so it is reported, not passed over."""
    found = []
    for path in paths:
        if not os.path.isdir(path):
            found.append((path, None, None))
            continue
        unreadable = []
        # Links to folders are followed, as a link to a file is; one that
        # leads back to a folder above it (a loop) holds nothing not found
        # already, and is not followed round again.
        above = {path: {os.path.realpath(path)}}
        for root, folders, names in os.walk(path, onerror=unreadable.append, followlinks=True):
            outer, kept = above.pop(root), []
            for folder in sorted(folders):
                inner = os.path.join(root, folder)
                real = os.path.realpath(inner)
                if real not in outer:
                    above[inner] = outer | {real}
                    kept.append(folder)
            folders[:] = kept
            found += [(os.path.join(root, name), path, None) for name in sorted(names)
                      if is_filing_name(name) or (name[-3:].lower() == ".gz" and is_filing_name(name[:-3]))]
        found += [(error.filename, path, error.strerror) for error in unreadable]
    return found


def plan(paths, out=None):
    """The jobs for the inputs named by `paths`, in order: one per input and
    output, so a name given twice converts once, and a link beside its
    target converts under each name, as trovek does. Raises NameClash before
    anything is written when outputs collide."""
    jobs, seen = [], set()
    for path, folder, unreadable in find_inputs(paths):
        if unreadable is not None:
            jobs.append(Job(path, path, None, unreadable))
            continue
        kind = kind_of(path)
        name_for = archive_folder_for if kind == "zip" else output_name_for
        if out is None:
            output = name_for(path)
        else:
            relative = os.path.relpath(path, folder) if folder is not None else os.path.basename(path)
            output = os.path.join(out, name_for(relative))
        pair = (os.path.realpath(path), os.path.realpath(output))
        if pair in seen:
            continue
        seen.add(pair)
        try:
            size, error = os.stat(path).st_size, None
        except OSError as failure:
            size, error = None, failure.strerror
        jobs.append(Job(path, output, size, error, kind))
    _refuse_clashes(jobs)
    return jobs


def _refuse_clashes(jobs):
    inputs = {os.path.realpath(job.input): job.input for job in jobs if job.error is None}
    writers = {}
    for job in jobs:
        if job.error is not None:
            continue
        target = os.path.realpath(job.output)
        if target in inputs:
            other = inputs[target]
            if other == job.input:
                raise NameClash(f"trovek: {q(job.input)}: would be written over itself; nothing converted")
            raise NameClash(f"trovek: {q(job.input)}: would be written to {q(job.output)}, which is the input "
                            f"{q(other)}; nothing converted")
        if target in writers:
            raise NameClash(f"trovek: {q(writers[target].input)} and {q(job.input)}: both would be written "
                            f"to {q(job.output)}; nothing converted")
        writers[target] = job
