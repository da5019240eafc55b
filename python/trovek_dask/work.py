"""What runs on the workers: trovek over a whole file or over one byte range
of it, and the join of a split file's ranges into its output.

Every function here reads its input from the shared path itself and writes
under a temporary name that it renames into place, so a task that Dask runs
again, after the worker that ran it died, finds either nothing of the earlier
attempt or a whole file, never half of one. Results are plain dicts and
lists, so they travel to the client without this module on its path.

The client ships these functions by value: a worker needs only Python and
Dask, not this package.
"""

import errno
import glob
import os
import re
import subprocess
import threading
import uuid

CR, LF = 0x0D, 0x0A
CHUNK = 1 << 20
DEBRIS = ".trovek-"  # every temporary file of an output: "." + output name + DEBRIS + ...

_MESSAGE = re.compile(r"trovek: (standard input|standard output): (?:line (\d+): )?(.*)", re.S)


def convert_file(path, name, output, output_name, trovek):
    """Converts the whole file at `path` into `output`. `name` and
    `output_name` are the paths the user sees, put in messages in place of
    trovek's "standard input" and "standard output"."""
    try:
        with open(path, "rb") as source:
            os.makedirs(os.path.dirname(output), exist_ok=True)
            status, lines, size = _run(trovek, source, None, output)
    except OSError as error:
        return _failed(name, error)
    _clear_debris(output)
    return {"status": status, "messages": _named(lines, name, output_name, 0),
            "bytes": size if status != 1 else 0}


def convert_range(path, name, start, end, part, output_name, trovek):
    """Converts the bytes of `path` from the first line start at or after
    `start` to the first line start at or after `end` (None: the end of the
    file), or to just after the byte 0x1A if one comes first, into the file
    `part`. Its messages number lines from the start of the range."""
    try:
        with open(path, "rb") as source:
            first = line_start_at_or_after(source, start)
            last = os.fstat(source.fileno()).st_size if end is None else line_start_at_or_after(source, end)
            sub = _find_sub(source, first, last)
            if sub >= 0:
                last = sub + 1
            feed = _RangeFeed(source, first, last - first)
            os.makedirs(os.path.dirname(part), exist_ok=True)
            status, lines, size = _run(trovek, subprocess.PIPE, feed, part)
    except OSError as error:
        return _failed(name, error)
    return {"status": status, "messages": lines, "first": first, "ends_input": sub >= 0, "bytes": size}


def join_ranges(ranges, parts, path, name, output, output_name):
    """Joins the converted ranges of one file into `output`, in order, up to
    and including the first range that held the byte 0x1A (which ends the
    input, as it does for trovek alone), and numbers their messages by the
    line ends in the file before them."""
    kept = []
    for done in ranges:
        kept.append(done)
        if done["status"] == 1 or done["ends_input"]:
            break  # a failed range fails the file; after 0x1A trovek reads nothing
    status, messages = 0, []
    lines = _LinesBefore(path)
    for done in kept:
        status = worst(status, done["status"])
        try:
            before = lines.before(done["first"]) if _numbered(done["messages"]) else 0
        except OSError as error:
            status, messages = 1, messages + _failed(name, error)["messages"]
            break
        messages += _named(done["messages"], name, output_name, before)
    size = sum(done["bytes"] for done in kept)
    if status != 1:
        try:
            _join(parts[:len(kept)], output, size)
        except OSError as error:
            status, messages = 1, messages + _failed(output_name, error)["messages"]
    for part in parts:
        _remove(part)
    _clear_debris(output)
    return {"status": status, "messages": messages, "bytes": size if status != 1 else 0}


def worst(a, b):
    """The status of two conversions together: a failure (1) over skipped
    lines (2) over success (0)."""
    rank = {0: 0, 2: 1, 1: 2}
    return a if rank[a] >= rank[b] else b


def line_start_at_or_after(source, offset):
    """The first offset at or after `offset` where a line starts: just after
    an LF, or after a CR that no LF follows (a CR LF pair is one line end and
    is never cut), or the end of the file. Offset 0 is the first line's."""
    if offset == 0:
        return 0
    source.seek(offset - 1)
    position = offset - 1
    after_cr = False
    while True:
        block = source.read(CHUNK)
        if not block:
            return position  # the end of the file
        if after_cr:
            return position + 1 if block[0] == LF else position
        lf, cr = block.find(b"\n"), block.find(b"\r")
        if lf < 0 and cr < 0:
            position += len(block)
            continue
        if cr < 0 or 0 <= lf < cr:
            return position + lf + 1
        if cr + 1 < len(block):
            return position + cr + (2 if block[cr + 1] == LF else 1)
        position += len(block)
        after_cr = True


def _find_sub(source, first, last):
    """The offset of the first byte 0x1A from `first` up to `last`, or -1."""
    source.seek(first)
    offset = first
    while offset < last:
        block = source.read(min(CHUNK, last - offset))
        if not block:
            break
        found = block.find(b"\x1a")
        if found >= 0:
            return offset + found
        offset += len(block)
    return -1


class _LinesBefore:
    """Counts the line ends of a file as trovek does (LF, CR LF and a lone
    CR are one each) up to a given offset, going on from the last offset
    asked for; only ranges with numbered messages need it, and rarely."""

    def __init__(self, path):
        self.path, self.offset, self.count, self.previous = path, 0, 0, 0

    def before(self, offset):
        with open(self.path, "rb") as source:
            source.seek(self.offset)
            while self.offset < offset:
                block = source.read(min(CHUNK, offset - self.offset))
                if not block:
                    raise OSError("shorter than when it was converted")
                self.count += block.count(b"\n") + block.count(b"\r") - block.count(b"\r\n")
                if self.previous == CR and block[0] == LF:
                    self.count -= 1
                self.previous = block[-1]
                self.offset += len(block)
        return self.count


class _RangeFeed:
    """Copies `length` bytes of `source` from `first` into trovek's standard
    input, in the kernel where it can."""

    def __init__(self, source, first, length):
        self.source, self.offset, self.left, self.error = source, first, length, None

    def __call__(self, pipe):
        try:
            while self.left > 0:
                sent = self._send(pipe, min(self.left, CHUNK << 3))
                if not sent:
                    raise OSError("shorter than when it was cut")
                self.offset += sent
                self.left -= sent
        except BrokenPipeError:
            pass  # trovek ended early; its status says why
        except OSError as error:
            self.error = error
        finally:
            try:
                pipe.close()
            except BrokenPipeError:
                pass

    def _send(self, pipe, count):
        if hasattr(os, "sendfile"):
            try:
                return os.sendfile(pipe.fileno(), self.source.fileno(), self.offset, count)
            except OSError as error:
                if error.errno not in (errno.EINVAL, errno.ENOSYS):
                    raise
        self.source.seek(self.offset)
        block = self.source.read(min(count, CHUNK))
        pipe.write(block)
        return len(block)


def _run(trovek, stdin, feed, destination):
    """Runs `trovek - -` from `stdin` (or from `feed` through a pipe) into
    `destination`, by way of a temporary file renamed into place unless
    trovek failed; gives its status, its message lines and the size of what
    it wrote."""
    temporary = _temporary(destination)
    with open(temporary, "wb") as sink:
        try:
            process = subprocess.Popen([trovek, "-", "-"], stdin=stdin, stdout=sink, stderr=subprocess.PIPE)
        except OSError as error:
            _remove(temporary)
            raise OSError(error.errno, f"cannot run {trovek}: {error.strerror}") from error
        writer = None
        if feed is not None:
            _widen(process.stdin)
            writer = threading.Thread(target=feed, args=(process.stdin,), daemon=True)
            writer.start()
        errors = process.stderr.read()
        if writer is not None:
            writer.join()
        code = process.wait()
    lines = errors.decode("utf-8", "surrogateescape").splitlines()
    if feed is not None and feed.error is not None:
        _remove(temporary)
        raise feed.error
    if code not in (0, 1, 2):
        ending = f"ended by signal {-code}" if code < 0 else f"exited with status {code}"
        lines.append(f"trovek: standard input: {trovek} {ending}")
        code = 1
    size = os.path.getsize(temporary)
    if code == 1:
        _remove(temporary)
    else:
        os.replace(temporary, destination)
    return code, lines, size


def _widen(pipe):
    """Lets the pipe hold a whole chunk: trovek writes out what it has
    converted whenever a pipe runs dry, and a narrow pipe runs dry often."""
    try:
        import fcntl
        fcntl.fcntl(pipe.fileno(), fcntl.F_SETPIPE_SZ, CHUNK)
    except (ImportError, AttributeError, OSError):
        pass  # not Linux, or over the system's limit: the default pipe works too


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


def _numbered(lines):
    return any((match := _MESSAGE.fullmatch(line)) and match[2] for line in lines)


def _named(lines, name, output_name, before):
    """trovek's messages about its standard input and output, naming the
    files instead, with line numbers counted from the start of the file."""
    named = []
    for line in lines:
        match = _MESSAGE.fullmatch(line)
        if not match:
            named.append(line)
            continue
        stream, number, reason = match.groups()
        subject = quoted_name(name if stream == "standard input" else output_name)
        where = f"line {int(number) + before}: " if number else ""
        named.append(f"trovek: {subject}: {where}{reason}")
    return named


def _join(parts, output, size):
    temporary = _temporary(output)
    try:
        with open(temporary, "wb") as sink:
            for part in parts:
                with open(part, "rb") as source:
                    while os.copy_file_range(source.fileno(), sink.fileno(), CHUNK << 4):
                        pass
        os.replace(temporary, output)
    except FileNotFoundError:
        _remove(temporary)
        # An earlier run of this join, on a worker that died before its
        # result reached the scheduler, renamed the output and removed the
        # parts: the output is whole.
        if not os.path.exists(output) or os.path.getsize(output) != size:
            raise
    except BaseException:
        _remove(temporary)
        raise


def _temporary(path):
    """A new name beside `path`, which _clear_debris removes with the rest
    of the output's temporary files (`path` may be a range's, one of them)."""
    head, tail = os.path.split(path)
    if tail.startswith(".") and DEBRIS in tail:
        tail = tail[1:tail.index(DEBRIS)]
    return os.path.join(head, f".{tail}{DEBRIS}{uuid.uuid4().hex}")


def part_name(output, index, run):
    """The file that holds range `index` of `output`'s input, in this run."""
    head, tail = os.path.split(output)
    return os.path.join(head, f".{tail}{DEBRIS}{run}-{index:06d}")


def _clear_debris(output):
    """Removes what attempts on dead workers left of `output`: their trovek
    may outlive them, but never renames its file into place."""
    head, tail = os.path.split(output)
    for path in glob.glob(os.path.join(glob.escape(head), glob.escape(f".{tail}{DEBRIS}") + "*")):
        _remove(path)


def _failed(name, error):
    return {"status": 1, "messages": [f"trovek: {quoted_name(name)}: {error.strerror or error}"], "bytes": 0}


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
