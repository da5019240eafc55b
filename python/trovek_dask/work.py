"""What runs on the workers: trovek over a whole file or over one byte range
of it, and the join of a split file's ranges into its output.

No byte of a file passes through Python: trovek reads the file, or its range
(`--range`, which cuts it at line starts itself), and writes the output; a
range goes straight to its place in the output (`--write-at`). Every output
is written under a temporary name, renamed into place when whole or removed
when not, so a task that Dask runs again, or twice at once, finds either
nothing of another attempt or a whole file, never half of one: a whole file
has a name of its own for each attempt, and the ranges of a file one name
for the run, in which an attempt run again writes the same bytes at the same
places. Temporary names carry the run's id: the client sweeps what attempts
on dead workers left. Results are plain dicts and lists, so they travel to the client
without this module on its path.

The client ships these functions by value: a worker needs only Python and
Dask, not this package.
"""

import errno
import os
import signal
import subprocess
import time
import uuid

DEBRIS = ".trovek-"  # every temporary file of an output: "." + output name + DEBRIS + run + ...
RUN_VARIABLE = "TROVEK_DASK_RUN"  # in the environment of each trovek a run starts, set to the run's id


def convert_file(path, name, output, output_name, trovek, run):
    """Converts the whole file at `path` (plain or gzip-compressed: trovek
    tells) into `output`. `name` and `output_name` are the paths the user
    sees, put in messages in place of the ones trovek was given."""
    messages, failure = _messages_beside(output, output_name, run)
    if failure:
        return failure
    try:
        status, lines, size, temporary = _run(trovek, [path], output, run, messages)
    except OSError as error:
        remove(messages)
        return _failed(name, error)
    return {"status": status, "messages": _named(lines, path, name, output, output_name),
            "message_files": [(messages, _subjects(path, name, temporary, output_name), 0)],
            "bytes": size if status != 1 else 0}


def convert_archive(path, name, folder, folder_name, trovek, run, share=(0, 1)):
    """Converts the members of the zip archive at `path` that fall in share
    K of N (`share`, (K, N)) into the folder `folder`, as `trovek
    --share=K/N ARCHIVE FOLDER` does: the N shares together write exactly
    what `trovek ARCHIVE FOLDER` writes (trovek writes each member under a
    temporary name and renames it when whole), and share 0 alone tells what
    concerns the whole archive."""
    index, count = share
    messages = temporary_name(folder, run) + ".messages"
    try:
        status, lines, _ = _trovek(trovek, [*([f"--share={index}/{count}"] if count > 1 else []), path, folder],
                                   messages, run)
    except OSError as error:
        remove(messages)
        return _failed(name, error)
    subjects = _subjects(path, name, folder, folder_name)
    # Members' outputs are named inside the folder.
    subjects[f"trovek: {quoted_name(folder)}/".encode("utf-8", "surrogateescape")] = f"trovek: {quoted_name(folder_name)}/"
    return {"status": status, "messages": _named(lines, path, name, folder, folder_name),
            "message_files": [(messages, subjects, 0)], "bytes": 0}


def join_shares(shares):
    """An archive's result from its shares': the worst status, and every
    share's messages. A fault reading the archive's directory fails every
    share alike, and each says so: the same lone line from another share is
    dropped, so that it is told once, as by one run."""
    status, messages, files = 0, [], []
    first = _lone_line(shares[0]) if shares else None
    for index, done in enumerate(shares):
        status = worst(status, done["status"])
        if index and first is not None and done["status"] == 1 and not done["messages"] \
                and _lone_line(done) == first:
            for message_file, *_ in done["message_files"]:
                remove(message_file)
            continue
        messages += done["messages"]
        files += done.get("message_files", [])
    return {"status": status, "messages": messages, "message_files": files, "bytes": 0}


def _lone_line(done):
    """The one line a task's messages file holds, if it holds one (a few
    bytes; a larger file is not read)."""
    files = done.get("message_files", [])
    try:
        if len(files) != 1 or os.path.getsize(files[0][0]) > 4096:
            return None
        with open(files[0][0], "rb") as source:
            lines = source.read().splitlines()
    except OSError:
        return None
    return lines[0] if len(lines) == 1 else None


def measure_range(path, name, start, end, output, trovek, run):
    """Converts the lines of `path` that start from `start` to `end` - 1
    (None: the end of the file) without keeping them, to learn where the
    next range's records go: the bytes of records they make, their line
    ends, and whether a 0x1A ended the input there. What they say about
    malformed lines is the writing's to tell: only a failure's reason is
    kept."""
    args = [_bounds(start, end), path, os.devnull]
    try:
        # Not even kept in a file: writing a million of them would cost more
        # than the measuring.
        status, lines, answer = _trovek(trovek, args, None, run)
        if status == 1:  # measured again, to tell why
            messages = temporary_name(output, run) + ".messages"
            try:
                status, lines, answer = _trovek(trovek, args, messages, run)
                if status == 1:
                    lines = _failures(messages) + lines
            finally:
                remove(messages)
    except OSError as error:
        return _failed(name, error)
    if status == 1:
        return {"status": 1, "messages": _named(lines, path, name, os.devnull, name), "bytes": 0}
    return {"status": status, "messages": [], **_range_answer(answer, trovek)}


def write_range(index, before, temporary, path, name, start, end, output, output_name, trovek, run):
    """Converts range `index` into the file `temporary` (the output's, shared
    by its ranges) where its records belong: after the bytes of the ranges
    `before` it measured, unless one of them ended the input or failed.
    Gives its status, the file its messages are in, with lines to number
    from the line ends before it, and what it wrote."""
    if any(done["status"] == 1 or done["ends_input"] for done in before):
        return {"status": 0, "skipped": True, "messages": []}
    offset, lines_before = sum(done["bytes"] for done in before), sum(done["lines"] for done in before)
    messages, failure = _messages_beside(output, output_name, run)
    if failure:
        return failure
    try:
        status, lines, answer = _trovek(trovek, [_bounds(start, end), f"--write-at={offset}", path, temporary],
                                        messages, run)
    except OSError as error:
        remove(messages)
        return _failed(name, error)
    done = {"status": status, "messages": _named(lines, path, name, temporary, output_name),
            "message_files": [(messages, _subjects(path, name, temporary, output_name), lines_before)],
            "lines": 0, "ends_input": False, "bytes": 0}
    if status != 1:
        done.update(_range_answer(answer, trovek))
    return done


def _placing(done):
    return done["bytes"], done["lines"], done["ends_input"]


def _range_answer(answer, trovek):
    """What trovek --range tells on its standard output, "range BEGIN END
    lines COUNT end-of-text yes|no bytes COUNT", read by its words (a word
    and its value more, from a later trovek, is passed over); or a failure
    when it tells nothing that reads so (an older trovek)."""
    words = answer.split()
    told = dict(zip(words[3::2], words[4::2])) if len(words) % 2 else {}
    try:
        if words[0] != "range" or told["end-of-text"] not in ("yes", "no"):
            raise ValueError(answer)
        return {"begin": _count(words[1]), "end": _count(words[2]), "lines": _count(told["lines"]),
                "ends_input": told["end-of-text"] == "yes", "bytes": _count(told["bytes"])}
    except (IndexError, KeyError, ValueError):
        return {"status": 1, "messages": [f"trovek: {trovek} cannot convert ranges (--range): too old a trovek"],
                "lines": 0, "ends_input": False, "bytes": 0}


def _count(word):
    """A count trovek wrote: decimal digits only."""
    if not (word.isascii() and word.isdigit()):
        raise ValueError(word)
    return int(word)


def _failures(messages):
    """The messages in the file `messages` that are not about a malformed
    line, read a line at a time."""
    with open(messages, "rb") as source:
        return [line.decode("utf-8", "surrogateescape").rstrip("\n") for line in source
                if b": line " not in line or not line.partition(b": line ")[2].split(b":", 1)[0].isdigit()]


def finish_ranges(measured, written, temporary, output, output_name):
    """The file's result from its ranges: the output renamed into place when
    all went well, its temporary file removed when not. A range that was
    measured and then wrote other bytes than measured means the file
    changed meanwhile, and the places of the ranges after it are wrong."""
    status, messages, files, size = 0, [], [], 0
    for index, done in enumerate(written):
        if done.get("skipped"):
            break
        status = worst(status, done["status"])
        messages += done["messages"]
        files += done.get("message_files", [])
        size += done["bytes"]
        if index < len(measured) and done["status"] != 1:
            if measured[index]["status"] == 1:
                status, messages = 1, messages + measured[index]["messages"]
            elif _placing(measured[index]) != _placing(done):
                status = 1
                messages += _failed(output_name, OSError("the input changed while it was converted"))["messages"]
    if status != 1:
        try:
            os.replace(temporary, output)
        except FileNotFoundError:
            # An earlier run of this task, on a worker that died before its
            # result reached the scheduler, renamed it: the output is whole.
            if not os.path.exists(output) or os.path.getsize(output) != size:
                status, messages = 1, messages + _failed(output_name, OSError("lost while it was written"))["messages"]
        except OSError as error:
            status, messages = 1, messages + _failed(output_name, error)["messages"]
    remove(temporary)
    return {"status": status, "messages": messages, "message_files": files, "bytes": size if status != 1 else 0}


def _bounds(start, end):
    return f"--range={start}-{end if end is not None else 2 ** 63}"


def _renumbered(reason, before):
    """A message's reason about a range ("line N: ..."), its line numbered
    from the start of the file."""
    number, colon, rest = reason[5:].partition(":") if reason.startswith("line ") else ("", "", "")
    return f"line {int(number) + before}:{rest}" if colon and number.isdigit() else reason


def worst(a, b):
    """The status of two conversions together: a failure (1) over skipped
    lines (2) over success (0)."""
    rank = {0: 0, 2: 1, 1: 2}
    return a if rank[a] >= rank[b] else b


def _pdeathsig_prefix():
    """What starts trovek so that it ends when its worker does (Linux's
    setpriv), and a killed worker leaves no trovek writing on; cheaper than
    a preexec_fn, which makes every start a full fork of the worker."""
    import shutil
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL"] if setpriv and os.name == "posix" else []


def _threads():
    """The threads this worker was given (--nthreads), which its trovek
    uses rather than every processor of the machine; None outside a worker."""
    try:
        from distributed import get_worker
        return max(1, int(get_worker().state.nthreads))
    except (ImportError, ValueError, AttributeError):
        return None


def _trovek(trovek, args, messages, run):
    """Runs `trovek [--threads=N] ARGS` for the run `run`, its messages
    going straight into the file `messages` (None: nowhere), never through
    this process's memory; gives its status (1 for any end but 0 or 2),
    lines of this function's own to add after them, and its answer on
    standard output."""
    threads = _threads()
    command = [*_pdeathsig_prefix(), trovek, *([f"--threads={threads}"] if threads else []), *args]
    with open(messages or os.devnull, "wb") as sink:
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=sink,
                                       env=_environment(run))
        except OSError as error:
            raise OSError(error.errno, f"cannot run {trovek}: {error.strerror}") from error
        answer, _ = process.communicate()
    code = process.returncode
    lines = []
    if code not in (0, 1, 2):
        ending = f"ended by signal {-code}" if code < 0 else f"exited with status {code}"
        lines.append(f"trovek: {quoted_name(args[-2])}: {trovek} {ending}")
        code = 1
    return code, lines, answer.decode("ascii", "replace")


def _environment(run):
    """trovek's environment: the worker's, marked with the run, less the
    malloc setting that Dask's nanny gives its workers to keep their own
    heaps small: in trovek it makes every buffer freed go back to the
    system and come back page by page (a share of an archive of 1,000
    members took 3.6 s with it, 2.9 s without)."""
    environment = {name: value for name, value in os.environ.items() if name != "MALLOC_TRIM_THRESHOLD_"}
    environment[RUN_VARIABLE] = run
    return environment


def _run(trovek, args, destination, run, messages):
    """Runs `trovek [--threads=N] ARGS TEMPORARY`, TEMPORARY a new name
    beside `destination`, renamed into place unless trovek failed, its
    messages into the file `messages`; gives its status, lines of its own,
    the size of what it wrote and TEMPORARY."""
    temporary = temporary_name(destination, run)
    try:
        code, lines, _ = _trovek(trovek, [*args, temporary], messages, run)
        size = os.path.getsize(temporary) if code != 1 else 0
        if code != 1:
            try:
                os.replace(temporary, destination)
            except OSError as error:  # an output that is a folder, say: trovek names the output
                lines.append(f"trovek: {quoted_name(destination)}: {error.strerror or error}")
                code = 1
        return code, lines, size, temporary
    finally:
        remove(temporary)


def temporary_name(path, run):
    """A new name beside `path` for one attempt's file: its own, which no
    other attempt removes, and marked with the run for the client's sweep."""
    head, tail = os.path.split(path)
    if tail.startswith(".") and DEBRIS in tail:
        tail = tail[1:tail.index(DEBRIS)]  # a range's part: named after the output
    return os.path.join(head, f".{tail}{DEBRIS}{run}-{uuid.uuid4().hex}")


def stop_run(run):
    """Ends, on this worker, every trovek of the run `run`, so that cancelled tasks stop
    writing and remove their temporary files; gives how many it ended.
    SIGTERM first: trovek converting an archive removes the members'
    temporary files it writes as it ends; one still there after a moment
    gets SIGKILL."""
    ended = [pid for pid in _trovek_pids(run) if _signal(pid, signal.SIGTERM)]
    if ended:
        time.sleep(0.2)  # the tasks see their trovek end and remove its file
        late = [pid for pid in _trovek_pids(run) if pid in ended and _signal(pid, signal.SIGKILL)]
        if late:
            time.sleep(0.2)
    return len(ended)


def _signal(pid, number):
    try:
        os.kill(pid, number)
        return True
    except OSError:
        return False  # ended already, or not ours to end


def _trovek_pids(run):
    """The processes on this machine that run trovek for the run `run`,
    told by the variable in their environment."""
    marker, found = f"\0{RUN_VARIABLE}={run}\0".encode(), []
    try:
        pids = [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]
    except OSError:
        return []  # not Linux: the tasks run to their end and the client sweeps after them
    for pid in pids:
        try:
            with open(f"/proc/{pid}/environ", "rb") as environment:
                if marker in b"\0" + environment.read():
                    found.append(pid)
        except OSError:
            pass  # ended already, or not ours to look at
    return found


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


def _named(lines, path, name, destination, output_name):
    """trovek's own lines about the file `path` and the output `destination`
    it was given, naming instead the files the user named."""
    named = []
    subjects = {f"trovek: {quoted_name(path)}: ": name, f"trovek: {quoted_name(destination)}: ": output_name}
    for line in lines:
        prefix = next((prefix for prefix in subjects if line.startswith(prefix)), None)
        named.append(line if prefix is None else f"trovek: {quoted_name(subjects[prefix])}: {line[len(prefix):]}")
    return named


def _subjects(path, name, destination, output_name):
    """How trovek's messages begin when they are about the file `path` or
    the output `destination` it was given, and the names the user knows
    them by."""
    return {f"trovek: {quoted_name(path)}: ".encode("utf-8", "surrogateescape"): f"trovek: {quoted_name(name)}: ",
            f"trovek: {quoted_name(destination)}: ".encode("utf-8", "surrogateescape"):
                f"trovek: {quoted_name(output_name)}: "}


def read_messages(messages, subjects, before):
    """The messages in the file `messages`, one line at a time (a bounded
    amount in memory however many there are), naming the files the user
    named and numbering lines from the start of the file (`before` line ends
    before the range they are about)."""
    with open(messages, "rb") as source:
        for raw in source:
            line = raw.rstrip(b"\n")
            for prefix, shown in subjects.items():
                if line.startswith(prefix):
                    reason = line[len(prefix):].decode("utf-8", "surrogateescape")
                    yield shown + (_renumbered(reason, before) if before else reason)
                    break
            else:
                yield line.decode("utf-8", "surrogateescape")


def _messages_beside(output, output_name, run):
    """A new name beside `output` for trovek's messages, once the folder
    the output goes in is made; or, when it cannot be, the failure, naming
    the output."""
    try:
        _make_folder(os.path.dirname(output))
    except OSError as error:
        return None, _failed(output_name, error)
    return temporary_name(output, run) + ".messages", None


def _make_folder(path):
    """Makes the folder an output goes in; where a file stands in its way,
    fails as opening the output would (trovek's "Not a directory")."""
    try:
        os.makedirs(path, exist_ok=True)
    except FileExistsError as error:
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR)) from error


def _failed(name, error):
    return {"status": 1, "messages": [f"trovek: {quoted_name(name)}: {error.strerror or error}"], "bytes": 0}


def remove(path):
    try:
        os.remove(path)
    except OSError:
        pass  # gone already, or never made; nothing a message could mend
