"""trovek on Dask: converts many .fec files, and large ones in byte ranges,
on the workers of a Dask cluster that share the files' folders, with the
unchanged trovek program. Every output is byte for byte what trovek alone
writes; messages name the input as given and number lines from the start of
the whole file; the status of a run is the worst of its files' (1 over 2
over 0).

    from distributed import Client
    import trovek_dask
    results = trovek_dask.convert(Client("tcp://host:8786"), ["filings"])
"""

import math
import os
import uuid
from dataclasses import dataclass, field

import cloudpickle

from . import work
from .plan import Job, NameClash, plan
from .work import worst

# Workers then need only Python and Dask, not this package.
cloudpickle.register_pickle_by_value(work)

# No range is made smaller than this unless asked: below it, a range's tasks
# cost more than the conversion they share out.
MIN_SPLIT_SIZE = 64 << 20

__all__ = ["convert", "converting", "plan", "even_split", "Result", "Job", "NameClash", "worst", "MIN_SPLIT_SIZE"]


@dataclass
class Result:
    """How one input went: its trovek status (0, 1 or 2), trovek's messages
    about it (one line each, no line end) and the bytes of records written."""
    input: str
    output: str
    status: int
    messages: list = field(default_factory=list)
    bytes: int = 0


def convert(client, inputs, out=None, split_size=None, trovek="trovek"):
    """Converts the .fec files and folders named by `inputs` on `client`'s
    cluster; gives one Result per input file, in order. Outputs go beside
    their inputs, or under the folder `out`; `trovek` is the program's path
    on the workers; files larger than `split_size` bytes are converted in
    ranges of about that size (by default, the run's bytes shared evenly
    over the cluster's threads). Raises NameClash, before anything is
    written, when two inputs would write the same output or an output would
    be an input."""
    jobs = plan(inputs, out)
    results = dict(converting(client, jobs, split_size, trovek))
    return [results[index] for index in range(len(jobs))]


def converting(client, jobs, split_size=None, trovek="trovek", on_message=None):
    """Runs the planned jobs; yields (index of the job, Result) as each file
    is done. With `on_message`, each message of a file is handed to it, in
    order, one at a time, just before the file's Result (whose messages are
    then empty), and memory holds a few of them however many there are. However it ends (the caller stops early, Ctrl-C, a lost
    scheduler), the tasks still running are cancelled and the temporary
    files of this run removed."""
    from distributed import as_completed

    run = uuid.uuid4().hex[:12]
    pending = {}
    threads = max(1, sum(client.nthreads().values()))
    # An archive is spread over as many tasks as the cluster has threads.
    shares = threads if any(job.kind == "zip" for job in jobs) else 1
    if split_size is None:
        split_size = even_split(jobs, threads)
    try:
        for index, job in enumerate(jobs):
            if job.error is not None:
                failed = {"messages": [f"trovek: {work.quoted_name(job.input)}: {job.error}"]}
                yield index, Result(job.input, job.output, 1, _messages(failed, on_message))
            else:
                pending[_submit(client, job, split_size, trovek, run, shares)] = index
        for future in as_completed(list(pending)):
            index = pending.pop(future)
            job = jobs[index]
            try:
                done = future.result()
            except Exception as error:  # the cluster gave up on it, e.g. its workers kept dying
                if type(error).__name__ == "CancelledError":
                    raise  # the scheduler went away, and with it every task: the whole run failed
                done = {"status": 1, "messages": [f"trovek: {work.quoted_name(job.input)}: {type(error).__name__}: {error}"], "bytes": 0}
            messages = _messages(done, on_message)
            yield index, Result(job.input, job.output, done["status"], messages, done["bytes"])
    finally:
        if pending:
            try:
                client.cancel(list(pending), force=True)
                client.run(work.stop_run, run)
            except Exception:
                pass  # the scheduler is gone: its workers end their tasks themselves
        sweep(jobs, run)


def even_split(jobs, threads):
    """The split size that gives each thread about the same bytes to
    convert: a file is cut only where the run's files alone cannot keep
    every thread busy. More ranges than threads add tasks, each with its
    cost of starting, and no parallelism: on two one-thread workers, two
    ranges of a 1.5 GB file took 0.75 s, six 1.00 s."""
    total = sum(job.size or 0 for job in jobs)
    return max(MIN_SPLIT_SIZE, math.ceil(total / threads))


def _messages(done, on_message):
    """A file's messages, from the files its tasks wrote them in (removed
    once read) and then its tasks' own; given to `on_message`, or listed."""
    listed = []
    give = on_message or listed.append
    for messages, subjects, before in done.get("message_files", []):
        try:
            for line in work.read_messages(messages, subjects, before):
                give(line)
        except OSError as error:
            give(f"trovek_dask: {work.quoted_name(messages)}: {error.strerror or error}")
        finally:
            work.remove(messages)
    for line in done["messages"]:
        give(line)
    return listed


def sweep(jobs, run):
    """Removes the temporary files of the run `run` beside the jobs' outputs:
    those that attempts on dead workers, or cancelled ones, left behind."""
    for folder in sorted({os.path.dirname(os.path.abspath(job.output)) for job in jobs}):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if work.is_debris(name, run):
                try:
                    os.remove(os.path.join(folder, name))
                except OSError:
                    pass


def _submit(client, job, split_size, trovek, run, shares):
    """The future of one file's result: one task for a file up to
    `split_size` bytes, else one per range and one that joins them; for a
    zip archive, one task per share of its members (`shares` of them) and
    one that gathers what they tell."""
    path, output = os.path.abspath(job.input), os.path.abspath(job.output)
    # Largest files first: their ranges spread over the workers while the
    # small files fill the gaps, rather than running last and alone.
    priority = job.size
    if job.kind == "zip":
        parts = [client.submit(work.convert_archive, path, job.input, output, job.output, trovek, run,
                               (index, shares), pure=False, priority=priority) for index in range(shares)]
        return client.submit(work.join_shares, parts, pure=False, priority=priority)
    # A compressed file's offsets are not its records': trovek reads it whole.
    if job.size <= split_size or job.kind != "plain":
        return client.submit(work.convert_file, path, job.input, output, job.output, trovek, run, pure=False,
                             priority=priority)
    # A range's records go after those of the ranges before it, which only
    # converting those tells: each range but the last is measured (converted
    # into nothing, about half the cost of writing it), and each is written
    # into the one temporary output where the measures of those before it
    # place it, as soon as they are known; writing ranges to files of their
    # own and joining those would copy the output once more. Measures go
    # first: the writes wait for them.
    count = math.ceil(job.size / split_size)
    bounds = [(index * split_size, (index + 1) * split_size if index + 1 < count else None) for index in range(count)]
    measured = [client.submit(work.measure_range, path, job.input, start, end, output, trovek, run,
                              pure=False, priority=priority + 1) for start, end in bounds[:-1]]
    temporary = work.temporary_name(output, run)
    written = [client.submit(work.write_range, index, measured[:index], temporary, path, job.input, start, end,
                             output, job.output, trovek, run, pure=False, priority=priority)
               for index, (start, end) in enumerate(bounds)]
    return client.submit(work.finish_ranges, measured, written, temporary, output, job.output, pure=False,
                         priority=priority)
