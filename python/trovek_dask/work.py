"""What runs on the workers: trovek over a whole file or over one byte range
of it, and the join of a split file's ranges into its output.

No byte of a file passes through Python: trovek reads the file, or its range
(`--range`, which cuts it at line starts itself), and writes the output;
ranges are joined by copies inside the kernel. Every function writes under a
temporary name of its own, which it renames into place when whole or removes
when not, so a task that Dask runs again, or twice at once, finds either
nothing of another attempt or a whole file, never half of one. Temporary
names carry the run's id: the client sweeps what attempts on dead workers
left. Results are plain dicts and lists, so they travel to the client
without this module on its path.

The client ships these functions by value: a worker needs only Python and
Dask, not this package.
"""

import os
import signal
import subprocess
import time
import uuid

CHUNK = 1 << 20
DEBRIS = ".trovek-"  # every temporary file of an output: "." + output name + DEBRIS + run + ...


def convert_file(path, name, output, output_name, trovek, run):
    """Converts the whole file at `path` (plain or gzip-compressed: trovek
    tells) into `output`. `name` and `output_name` are the paths the user
    sees, put in messages in place of the ones trovek was given."""
    try:
        os.makedirs(os.path.dirname(output), exist_ok=True)
        status, lines, size, _ = _run(trovek, [path], output, run)
    except OSError as error:
        return _failed(name, error)
    return {"status": status, "messages": _named(lines, path, name, output, output_name, 0),
            "bytes": size if status != 1 else 0}


def convert_range(path, name, start, end, part, output_name, trovek, run):
    """Converts the lines of `path` that start from `start` to `end` - 1
    (None: the end of the file) into the file `part`; a 0x1A among them ends
    the input there. Gives, besides the status and messages (lines numbered
    from the range's first), the number of line ends in the range and
    whether a 0x1A ended it."""
    bounds = f"--range={start}-{end if end is not None else 2 ** 63}"
    try:
        os.makedirs(os.path.dirname(part), exist_ok=True)
        status, lines, size, answer = _run(trovek, [bounds, path], part, run)
    except OSError as error:
        return _failed(name, error)
    done = {"status": status, "messages": lines, "bytes": size, "lines": 0, "ends_input": False}
    words = answer.split()
    if status != 1:
        if len(words) != 7 or words[0] != "range":
            _remove(part)
            return _failed(name, OSError(f"{trovek} does not convert ranges (--range): too old a trovek"))
        done.update(lines=int(words[4]), ends_input=words[6] == "yes")
    return done


def join_ranges(ranges, parts, path, name, output, output_name):
    """Joins the converted ranges of one file into `output`, in order, up to
    and including the first range that a 0x1A ended (which ends the input,
    as it does for trovek alone), and numbers their messages by the line
    ends of the ranges before them."""
    kept = []
    for done in ranges:
        kept.append(done)
        if done["status"] == 1 or done["ends_input"]:
            break  # a failed range fails the file; after 0x1A trovek reads nothing
    status, messages, before = 0, [], 0
    for done, part in zip(kept, parts):
        status = worst(status, done["status"])
        messages += _named(done["messages"], path, name, part, output_name, before)
        before += done["lines"]
    size = sum(done["bytes"] for done in kept)
    if status != 1:
        try:
            _join(parts[:len(kept)], output, size, _run_of(parts[0]))
        except OSError as error:
            status, messages = 1, messages + _failed(output_name, error)["messages"]
    for part in parts:
        _remove(part)
    return {"status": status, "messages": messages, "bytes": size if status != 1 else 0}


def worst(a, b):
    """The status of two conversions together: a failure (1) over skipped
    lines (2) over success (0)."""
    rank = {0: 0, 2: 1, 1: 2}
    return a if rank[a] >= rank[b] else b


def _threads():
    """The threads this worker was given (--nthreads), which its trovek
    uses rather than every processor of the machine; None outside a worker."""
    try:
        from distributed import get_worker
        return max(1, int(get_worker().state.nthreads))
    except (ImportError, ValueError, AttributeError):
        return None


def _die_with_parent():
    """In trovek's process before it starts: it ends when the worker does,
    so a killed worker leaves no trovek writing on."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass  # not Linux: trovek ends at its next write to a file no one renames


def _run(trovek, args, destination, run):
    """Runs `trovek [--threads=N] ARGS TEMPORARY`, TEMPORARY a new name
    beside `destination`, renamed into place unless trovek failed; gives its
    status, its message lines, the size of what it wrote and its answer on
    standard output."""
    temporary = _temporary(destination, run)
    threads = _threads()
    command = [trovek, *([f"--threads={threads}"] if threads else []), *args, temporary]
    try:
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE,
                                       preexec_fn=_die_with_parent if os.name == "posix" else None)
        except OSError as error:
            raise OSError(error.errno, f"cannot run {trovek}: {error.strerror}") from error
        answer, errors = process.communicate()
        code = process.returncode
        # Its messages name the file that it wrote, which the caller knows
        # by the final name.
        lines = [line.replace(f"trovek: {quoted_name(temporary)}: ", f"trovek: {quoted_name(destination)}: ", 1)
                 for line in errors.decode("utf-8", "surrogateescape").splitlines()]
        if code not in (0, 1, 2):
            ending = f"ended by signal {-code}" if code < 0 else f"exited with status {code}"
            lines.append(f"trovek: {quoted_name(args[-1])}: {trovek} {ending}")
            code = 1
        size = os.path.getsize(temporary) if code != 1 else 0
        if code != 1:
            os.replace(temporary, destination)
        return code, lines, size, answer.decode("ascii", "replace")
    finally:
        _remove(temporary)


def _join(parts, output, size, run):
    temporary = _temporary(output, run)
    try:
        with open(temporary, "wb") as sink:
            for part in parts:
                with open(part, "rb") as source:
                    while os.copy_file_range(source.fileno(), sink.fileno(), CHUNK << 6):
                        pass
        os.replace(temporary, output)
    except FileNotFoundError:
        # An earlier run of this join, on a worker that died before its
        # result reached the scheduler (or one running at the same time),
        # renamed the output and removed the parts: the output is whole.
        if not os.path.exists(output) or os.path.getsize(output) != size:
            raise
    finally:
        _remove(temporary)


def _temporary(path, run):
    """A new name beside `path` for one attempt's file: its own, which no
    other attempt removes, and marked with the run for the client's sweep."""
    head, tail = os.path.split(path)
    if tail.startswith(".") and DEBRIS in tail:
        tail = tail[1:tail.index(DEBRIS)]  # a range's part: named after the output
    return os.path.join(head, f".{tail}{DEBRIS}{run}-{uuid.uuid4().hex}")


def part_name(output, index, run):
    """The file that holds range `index` of `output`'s input, in this run."""
    head, tail = os.path.split(output)
    return os.path.join(head, f".{tail}{DEBRIS}{run}-{index:06d}")


def _run_of(part):
    return os.path.basename(part).rsplit(DEBRIS, 1)[1].rsplit("-", 1)[0]


def stop_run(run):
    """Ends, on this worker, every trovek of the run `run` (its files' names
    carry the run's id), so that cancelled tasks stop writing and remove
    their temporary files; gives how many it ended."""
    marker, ended = f"{DEBRIS}{run}-".encode(), 0
    try:
        pids = [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]
    except OSError:
        return 0  # not Linux: the tasks run to their end and the client sweeps after them
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as command:
                if marker not in command.read():
                    continue
            os.kill(pid, signal.SIGKILL)
            ended += 1
        except OSError:
            pass  # ended already, or not ours to end
    if ended:
        time.sleep(0.2)  # the tasks see their trovek end and remove its file
    return ended


def is_debris(filename, run):
    """Whether a file name in an output's folder is a temporary file of the
    run `run`."""
    return filename.startswith(".") and f"{DEBRIS}{run}-" in filename


_ESCAPES = {"\a": "\\a", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\v": "\\v", "\f": "\\f", "\r": "\\r"}


def _control(char):
    return ord(char) < 0x20 or ord(char) == 0x7F


def quoted_name(name):
    """A name as trovek's messages show it: as it is, or, when it holds a
    control character, quoted as a shell takes it back ('a'$'\\n''b'), so
    that a message stays one line."""
    if not any(map(_control, name)):
        return name
    text, escaping = "'", False
    for char in name:
        if _control(char):
            text += ("" if escaping else "'$'") + _ESCAPES.get(char, "\\%03o" % ord(char))
            escaping = True
            continue
        text += "'\\''" if char == "'" else ("''" if escaping else "") + char
        escaping = False
    return text + "'"


def _named(lines, path, name, destination, output_name, before):
    """trovek's messages about the file `path` and the output `destination`
    it was given, naming instead the files the user named, with line
    numbers counted from the start of the file (`before` line ends before
    the range)."""
    named = []
    subjects = {f"trovek: {quoted_name(path)}: ": name, f"trovek: {quoted_name(destination)}: ": output_name}
    for line in lines:
        prefix = next((prefix for prefix in subjects if line.startswith(prefix)), None)
        if prefix is None:
            named.append(line)
            continue
        reason = line[len(prefix):]
        if before and reason.startswith("line ") and (number := reason[5:].split(":", 1)[0]).isdigit():
            reason = f"line {int(number) + before}{reason[5 + len(number):]}"
        named.append(f"trovek: {quoted_name(subjects[prefix])}: {reason}")
    return named


def _failed(name, error):
    return {"status": 1, "messages": [f"trovek: {quoted_name(name)}: {error.strerror or error}"], "bytes": 0}


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
