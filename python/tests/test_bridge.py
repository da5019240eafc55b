"""The bridge against a real scheduler and two worker processes: outputs,
messages and statuses are trovek's own, however the files are cut."""

import os
import pty
import random
import re
import signal
import subprocess
import time

from pathlib import Path

import pytest

import conftest
from conftest import bridge, logging_trovek, start_bridge
from trovek_dask.plan import output_name_for
from trovek_dask.work import quoted_name

SPLIT = 1000  # small enough that every large file below falls into dozens of ranges
FS = b"\x1c"
MALFORMED = b'"ab",c'  # a quoted field followed by text: trovek skips the line


def lines(seed, size, ends=(b"\n", b"\r\n", b"\r")):
    """About `size` bytes of lines of every kind, each under 40 bytes: plain,
    quoted, comments, blank, and malformed ones that trovek reports by line
    number; each ended by one of `ends`."""
    rng = random.Random(seed)
    kinds = [b"a" + FS + b" b, c " + FS + b"d", b'"q' + FS + b'x"' + FS + b"y", b"# note" + FS + b"z", b"", b"  \t",
             b'say "hi"' + FS + b"\x85\xff", MALFORMED, b'"x"\0y']
    data = bytearray()
    while len(data) < size:
        data += rng.choice(kinds) + rng.choice(ends)
    return bytes(data)


def cut_everywhere(seed, count):
    """Lines laid out so that the cut at each multiple of SPLIT falls on
    every kind of place in turn: inside a CR LF pair, after an LF, between
    two lone CRs, after a lone CR, before an LF, inside a line; a malformed
    line after each, so a wrong line count shows in its number."""
    places = [(b"\r", b"\n"), (b"\n", b""), (b"\r", b"\r"), (b"\r", b"x\n"), (b"", b"\n"), (b"x", b"x\n"),
              (b"\r\n", b"")]
    rng = random.Random(seed)
    data = bytearray()
    for n in range(1, count + 1):
        before, after = places[n % len(places)]
        start = n * SPLIT - len(before)
        while len(data) + 40 < start:
            data += lines(rng.random(), 1)
        data += b"f" * (start - len(data)) + before + after + MALFORMED + b"\n"
    return bytes(data)


def with_sub_in_middle(data):
    middle = len(data) // 2
    return data[:middle] + b"zz\x1aafter the end\n" + data[middle:]


CASES = [  # input, its bytes, the output trovek names for it
    ("lf.fec", lines(1, 40 * SPLIT, (b"\n",)), "lf.csv"),
    ("crlf.fec", lines(2, 40 * SPLIT, (b"\r\n",)), "crlf.csv"),
    ("cr.fec", lines(3, 40 * SPLIT, (b"\r",)), "cr.csv"),
    ("cuts.fec", cut_everywhere(4, 40), "cuts.csv"),
    ("sub/ends early.fec", with_sub_in_middle(lines(5, 40 * SPLIT)), "sub/ends early.csv"),
    ("sub/short\x1a.fec", b"a" + FS + b"b\n" + MALFORMED + b"\r\nc\x1a\n" + MALFORMED + b"\n", "sub/short\x1a.csv"),
    ("empty.fec", b"", "empty.csv"),
    ("name with spaces.fec", lines(6, 300), "name with spaces.csv"),
    ("sub/deeper/LOUD.FEC", lines(7, 3 * SPLIT, (b"\r\n",)), "sub/deeper/LOUD.csv"),
    ("a.v2.fec", b"one" + FS + b"two\r\n", "a.csv"),
    ("not-a-filing.txt", b"x\n", None),
]


def make_folder(folder, cases=CASES):
    for name, data, _ in cases:
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def trovek_alone(trovek, cwd, inputs):
    """What trovek alone does to each input (named as given, from `cwd`):
    its output bytes, its messages, and the worst status."""
    outputs, messages, worst = {}, {}, 0
    for name in inputs:
        run = subprocess.run([trovek, name, "expected.csv"], cwd=cwd, capture_output=True)
        outputs[name] = (cwd / "expected.csv").read_bytes()
        messages[name] = run.stderr.decode().splitlines()
        worst = max(worst, run.returncode, key=[0, 2, 1].index)
    (cwd / "expected.csv").unlink()
    return outputs, messages, worst


def files_under(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())


def assert_same_as_trovek_alone(run, folder, inputs, expected):
    outputs, messages, status = expected
    reported = run.stderr.decode().splitlines()
    for name, output in inputs.items():
        assert (folder.parent / output).read_bytes() == outputs[name], name
        # Files finish in any order, but each file's messages keep theirs.
        shown = quoted_name(name)  # as trovek names a file with a control byte in its name
        assert [line for line in reported if line.startswith(f"trovek: {shown}: ")] == messages[name], name
    assert len(reported) == sum(map(len, messages.values())), reported
    assert run.returncode == status


@pytest.fixture(scope="module")
def converted(cluster, trovek, tmp_path_factory):
    """The folder of CASES converted once through the cluster by a trovek
    that logs which process started it."""
    top = tmp_path_factory.mktemp("converted")
    make_folder(top / "filings")
    inputs = {f"filings/{name}": f"filings/{output}" for name, _, output in CASES if output}
    expected = trovek_alone(trovek, top, inputs)
    program, log = logging_trovek(top, trovek)
    run = bridge("--scheduler", cluster.scheduler_file, "--split-size", SPLIT, "--trovek", program, "filings", cwd=top)
    return run, top / "filings", inputs, expected, log


def test_outputs_messages_and_status_are_trovek_alone(converted):
    run, folder, inputs, expected, _ = converted
    assert_same_as_trovek_alone(run, folder, inputs, expected)
    assert expected[2] == 2 and sum(map(len, expected[1].values())) > 100  # the cases do skip lines
    # Nothing else is left in the folder: no temporary files, no ranges.
    assert files_under(folder) == sorted([name for name, _, _ in CASES] + [o for _, _, o in CASES if o])


def test_conversions_ran_in_both_worker_processes(converted, cluster):
    *_, log = converted
    started_by = {int(pid) for pid in log.read_text().split()}
    assert len(log.read_text().split()) > 4 * 40  # the large files went in ranges
    assert started_by == cluster.worker_pids() and len(started_by) == 2
    assert os.getpid() not in started_by


def test_a_worker_killed_mid_run_changes_no_output(cluster, trovek, tmp_path):
    cases = [case for case in CASES if case[0] in ("cuts.fec", "sub/ends early.fec", "crlf.fec")]
    make_folder(tmp_path / "filings", cases)
    inputs = {f"filings/{name}": f"filings/{output}" for name, _, output in cases}
    expected = trovek_alone(trovek, tmp_path, inputs)
    program, log = logging_trovek(tmp_path, trovek, delay=0.05)
    victim = min(cluster.worker_pids())
    with open(tmp_path / "stderr", "wb") as stderr:
        running = start_bridge("--scheduler", cluster.scheduler_file, "--split-size", SPLIT, "--trovek", program,
                               "filings", cwd=tmp_path, stderr=stderr)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            started_by = log.read_text().split() if log.exists() else []
            if len(started_by) >= 10 and str(victim) in started_by:
                break
            time.sleep(0.02)
        os.kill(victim, signal.SIGKILL)
        running.wait(timeout=180)
    run = subprocess.CompletedProcess(running.args, running.returncode, b"", (tmp_path / "stderr").read_bytes())
    assert_same_as_trovek_alone(run, tmp_path / "filings", inputs, expected)
    assert victim not in cluster.worker_pids()  # its nanny started another
    assert files_under(tmp_path / "filings") == sorted([name for name, _, _ in cases] + [o for _, _, o in cases])


@pytest.mark.parametrize("files, args, both", [
    (["a.fec", "a.v2.fec"], ["."], ("./a.fec", "./a.v2.fec")),
    (["f1/x.fec", "f2/x.fec"], ["--out", "o", "f1", "f2"], ("f1/x.fec", "f2/x.fec")),
    (["p.fec", "p.csv"], ["p.fec", "p.csv"], ("p.fec", "p.csv")),
    (["x.csv", "y.fec"], ["y.fec", "x.csv"], ("x.csv",)),
])
def test_a_name_clash_is_refused_before_anything_is_written(cluster, tmp_path, files, args, both):
    for name in files:
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(b"a" + FS + b"b\n")
    before = files_under(tmp_path)
    run = bridge("--scheduler", cluster.scheduler_file, *args, cwd=tmp_path)
    message = run.stderr.decode()
    assert run.returncode == 1 and message.count("\n") == 1 and message.startswith("trovek: "), message
    assert all(name in message for name in both), message
    assert files_under(tmp_path) == before


def test_out_folder_and_an_input_that_cannot_be_read(cluster, trovek, tmp_path):
    record = b"a" + FS + b"b\n"
    make_folder(tmp_path, [("filings/x.fec", record, None), ("filings/sub/k.l.FEC", record, None),
                           ("lone/y.z.fec", record, None)])
    run = bridge("--scheduler", cluster.scheduler_file, "--out", "o", "--trovek", trovek,
                 "filings", "missing.fec", "lone/y.z.fec", cwd=tmp_path)
    assert (run.returncode, run.stderr.decode()) == (1, "trovek: missing.fec: No such file or directory\n")
    assert files_under(tmp_path / "o") == ["sub/k.csv", "x.csv", "y.csv"]
    assert {(tmp_path / "o" / name).read_bytes() for name in files_under(tmp_path / "o")} == {b"a,b\r\n"}


def test_progress_line_only_on_a_terminal(cluster, trovek, tmp_path):
    # (Not on a terminal, standard error holds trovek's messages alone: see above.)
    (tmp_path / "x.fec").write_bytes(b"a" + FS + b"b\n")
    terminal, stderr = pty.openpty()
    with open(stderr, "wb") as stderr:
        run = bridge("--scheduler", cluster.scheduler_file, "--trovek", trovek, "x.fec", cwd=tmp_path, stderr=stderr)
    shown = b""
    try:
        while chunk := os.read(terminal, 4096):
            shown += chunk
    except OSError:  # the terminal's other side is closed: all read
        pass
    os.close(terminal)
    assert (run.returncode, b"1 of 1 files" in shown, shown.endswith(b"\r\x1b[K")) == (0, True, True), shown


def test_without_a_scheduler_a_local_cluster_converts(trovek, tmp_path):
    (tmp_path / "x.fec").write_bytes(b"a" + FS + b"b\n" + MALFORMED + b"\n")
    run = bridge("--trovek", trovek, "x.fec", cwd=tmp_path)
    assert (run.returncode, run.stderr.decode()) == (2, "trovek: x.fec: line 2: quoted field followed by text "
                                                        "other than a field separator; line skipped\n")
    assert (tmp_path / "x.csv").read_bytes() == b"a,b\r\n"


def listening_addresses(pid):
    """The (host, port) of every socket that the process `pid` and its
    children listen on."""
    import psutil
    try:
        processes = [psutil.Process(pid), *psutil.Process(pid).children(recursive=True)]
    except psutil.NoSuchProcess:  # it has ended
        return set()
    found = set()
    for process in processes:
        try:
            found |= {c.laddr[:2] for c in process.connections(kind="inet") if c.status == psutil.CONN_LISTEN}
        except psutil.NoSuchProcess:
            pass
    return found


@pytest.mark.parametrize("args", [[], ["--dashboard-address", "127.0.0.1:{port}"]])
def test_a_local_cluster_listens_on_127_0_0_1_only(trovek, tmp_path, args):
    import socket
    with socket.socket() as probe:  # a free port for the dashboard asked for
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    (tmp_path / "x.fec").write_bytes(b"a" + FS + b"b\n")
    program, log = logging_trovek(tmp_path, trovek, delay=3)
    running = start_bridge(*[arg.format(port=port) for arg in args], "--trovek", program, "x.fec", cwd=tmp_path)
    deadline = time.monotonic() + 60
    while not log.exists() and running.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    addresses = listening_addresses(running.pid)
    stdout, stderr = running.communicate(timeout=120)
    assert (running.returncode, stderr) == (0, b"")
    assert addresses and {host for host, _ in addresses} == {"127.0.0.1"}, addresses
    assert not args or ("127.0.0.1", port) in addresses, addresses


def test_a_dashboard_address_goes_with_a_local_cluster_only(tmp_path):
    run = bridge("--scheduler", "tcp://127.0.0.1:1", "--dashboard-address", "127.0.0.1:0", "x.fec", cwd=tmp_path)
    assert run.returncode == 255 and b"--dashboard-address" in run.stderr, run.stderr


@pytest.mark.parametrize("name", ["data.v2.fec", "123", ".hidden.fec", "..x.y.fec", "in.d/x.y.fec"])
def test_outputs_are_named_as_trovek_names_them(trovek, tmp_path, name):
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"a" + FS + b"b\n")
    subprocess.run([trovek, str(path)], check=True)
    written = [p for p in path.parent.iterdir() if p.suffix == ".csv"]
    assert [str(p) for p in written] == [output_name_for(str(path))]


def debris(folder):
    """Temporary files of the bridge's runs left in `folder`."""
    return [name for name in files_under(folder) if ".trovek-" in name]


def as_nobody(*folders):
    """The command prefix that runs the client as a user without root's
    reach, where the tests run as root (who reads any folder); the folders
    are opened to that user."""
    if os.geteuid() != 0:
        return []
    for folder in folders:
        for path in [folder, *folder.parents]:
            if path != path.parent:
                path.chmod(path.stat().st_mode | 0o005)  # found and read by others
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


RECORD = b"a" + FS + b"b\n"

ACCOUNTED = [  # id, files to make (None: a folder none may read), links, arguments, status, messages, outputs
    ("unreadable folder", {"f/ok.fec": RECORD, "f/locked": None}, {}, ["f"], 1,
     ["trovek: f/locked: Permission denied"], ["f/ok.csv"]),
    ("unreadable subfolder", {"f/ok.fec": RECORD, "f/sub/locked": None}, {}, ["f"], 1,
     ["trovek: f/sub/locked: Permission denied"], ["f/ok.csv"]),
    ("unreadable folder named", {"locked": None}, {}, ["locked"], 1, ["trovek: locked: Permission denied"], []),
    ("link beside its target", {"x.fec": RECORD}, {"l.fec": "x.fec"}, ["x.fec", "l.fec"], 0, [], ["l.csv", "x.csv"]),
    ("a name given twice", {"x.fec": RECORD}, {}, ["x.fec", "./x.fec"], 0, [], ["x.csv"]),
    ("dangling link in a folder", {"f/ok.fec": RECORD}, {"f/gone.fec": "nowhere.fec"}, ["f"], 1,
     ["trovek: f/gone.fec: No such file or directory"], ["f/ok.csv"]),
    ("links to folders, one a loop", {"f/ok.fec": RECORD, "g/x.fec": RECORD}, {"f/g": "../g", "f/up": "."}, ["f"],
     0, [], ["f/ok.csv", "g/x.csv"]),
    ("output that is a folder", {"x.fec": RECORD, "x.csv/keep": b""}, {}, ["x.fec"], 1,
     ["trovek: x.csv: Is a directory"], []),
    ("--out that is a file", {"x.fec": RECORD, "o": b""}, {}, ["--out", "o", "x.fec"], 1,
     ["trovek: o/x.csv: Not a directory"], []),
    ("split output that is a folder", {"big.fec": RECORD * 500, "big.csv/keep": b""}, {}, ["big.fec"], 1,
     ["trovek: big.csv: Is a directory"], []),
]


@pytest.mark.parametrize("files, links, args, status, messages, outputs",
                         [case[1:] for case in ACCOUNTED], ids=[case[0] for case in ACCOUNTED])
def test_every_file_is_accounted_for(cluster, trovek, tmp_path, files, links, args, status, messages, outputs):
    for name, data in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        if data is None:
            (tmp_path / name).mkdir(mode=0o000)
        else:
            (tmp_path / name).write_bytes(data)
    for name, target in links.items():
        (tmp_path / name).symlink_to(target)
    prefix = as_nobody(tmp_path, Path(cluster.scheduler_file).parent) if any(data is None for data in files.values()) else []
    if prefix:  # the client, not root, removes the files in which the workers left it their messages
        for folder in [tmp_path, *tmp_path.rglob("*")]:
            if folder.is_dir() and folder.stat().st_mode & 0o777:
                folder.chmod(0o777)
    env = dict(os.environ, PYTHONPATH=str(conftest.PACKAGE))
    run = subprocess.run([*prefix, conftest.PYTHON, "-m", "trovek_dask", "--scheduler", cluster.scheduler_file,
                          "--split-size", str(SPLIT), "--trovek", str(trovek), *args],
                         cwd=tmp_path, env=env, capture_output=True, timeout=180)
    assert (run.returncode, run.stderr.decode().splitlines()) == (status, messages)
    written = [name for name in files_under(tmp_path) if name.endswith(".csv")]
    assert sorted(written) == outputs
    assert all((tmp_path / name).read_bytes() == b"a,b\r\n" for name in written)
    assert debris(tmp_path) == []


@pytest.mark.parametrize("args", [["--split-size", "0", "x.fec"], ["--no-such-option", "x.fec"], []])
def test_a_usage_error_has_trovek_s_usage_status(tmp_path, args):
    run = bridge(*args, cwd=tmp_path)
    assert run.returncode == 255 and b"usage:" in run.stderr and b"Traceback" not in run.stderr, run.stderr


def start_bridge_mid_run(scheduler_file, trovek, tmp_path, delay, *inputs):
    """Starts the bridge on `inputs` (tmp_path/filings by default) with a
    trovek that takes `delay` seconds a run, and returns once two of its
    runs have begun."""
    program, log = logging_trovek(tmp_path, trovek, delay=delay)
    running = start_bridge("--scheduler", scheduler_file, "--split-size", SPLIT, "--trovek", program,
                           *(inputs or ["filings"]), cwd=tmp_path)
    deadline = time.monotonic() + 60
    while not (log.exists() and len(log.read_text().split()) >= 2) and time.monotonic() < deadline:
        time.sleep(0.02)
    return running


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM])
def test_a_stopped_client_cancels_its_tasks_and_leaves_nothing(cluster, trovek, tmp_path, number):
    import zipfile
    make_folder(tmp_path / "filings", [case for case in CASES if case[0] in ("lf.fec", "cuts.fec", "crlf.fec")])
    with zipfile.ZipFile(tmp_path / "filings" / "day.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for n in range(20):
            archive.writestr(f"m{n}.fec", lines(n, 200 * SPLIT))
    running = start_bridge_mid_run(cluster.scheduler_file, trovek, tmp_path, 0.5, "filings", "filings/day.zip")
    running.send_signal(number)
    _, stderr = running.communicate(timeout=60)
    assert (running.returncode, stderr) == (-number, b"")  # ended as the signal, as trovek is: 128 + its number
    time.sleep(1)  # tasks the scheduler had handed out end too
    assert debris(tmp_path / "filings") == []
    assert not any(name.endswith(".csv") and "cuts" in name for name in files_under(tmp_path / "filings"))


def test_a_lost_scheduler_is_one_line_and_leaves_nothing(trovek, tmp_path):
    (tmp_path / "own").mkdir()
    own = conftest.Cluster(tmp_path / "own")
    try:
        make_folder(tmp_path / "filings", [case for case in CASES if case[0] in ("lf.fec", "cuts.fec")])
        running = start_bridge_mid_run(own.scheduler_file, trovek, tmp_path, delay=0.3)
        own.processes[0].kill()
        _, stderr = running.communicate(timeout=120)
        lines = stderr.decode().splitlines()
        assert running.returncode == 1 and len(lines) == 1, stderr
        assert lines[0].startswith("trovek_dask: lost the scheduler "), lines
        time.sleep(1)
        assert debris(tmp_path / "filings") == []
    finally:
        own.stop()


def test_many_malformed_lines_are_told_exactly(cluster, trovek, tmp_path):
    # Each range's messages reach the client in a file of their own, read a
    # line at a time and numbered by the line ends of the ranges before.
    rng = random.Random(12)
    data = b"".join(rng.choice([MALFORMED, b"a" + FS + b"b"]) + rng.choice([b"\n", b"\r\n", b"\r"])
                    for _ in range(30000))
    (tmp_path / "many.fec").write_bytes(data)
    expected = trovek_alone(trovek, tmp_path, {"many.fec": "many.csv"})
    run = bridge("--scheduler", cluster.scheduler_file, "--split-size", len(data) // 7, "--trovek", trovek,
                 "many.fec", cwd=tmp_path)
    assert len(expected[1]["many.fec"]) > 10000
    assert_same_as_trovek_alone(run, tmp_path / "(outputs are named from here)", {"many.fec": "many.csv"}, expected)
    assert debris(tmp_path) == []


def test_compressed_inputs_convert_as_trovek_alone_converts_them(cluster, trovek, tmp_path):
    import gzip
    import zipfile
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "big.fec.gz").write_bytes(gzip.compress(lines(20, 30 * SPLIT)))  # larger than SPLIT: never cut
    members = {"a.fec": lines(21, 3 * SPLIT), "sub/b.v1.fec": lines(22, 2 * SPLIT), "notes.txt": b"x\n",
               "../out.fec": b"a\n",  # refused: told once, by one share
               **{f"sub/{n}/m.fec": lines(30 + n, n * SPLIT // 4) for n in range(9)}}
    with zipfile.ZipFile(tmp_path / "day.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    alone = tmp_path / "alone"
    alone.mkdir()
    for name in ("in/big.fec.gz", "day.zip"):
        (alone / name).parent.mkdir(exist_ok=True)
        (alone / name).write_bytes((tmp_path / name).read_bytes())
    expected = [subprocess.run([trovek, name], cwd=alone, capture_output=True) for name in ("in/big.fec.gz", "day.zip")]
    # The archive is spread over a task per thread of the cluster (two), each converting its share.
    program, log = tmp_path / "sharing-trovek", tmp_path / "shares"
    program.write_text(f'#!/bin/sh\necho "$@" >> "{log}"\nexec "{trovek}" "$@"\n')
    program.chmod(0o755)
    run = bridge("--scheduler", cluster.scheduler_file, "--split-size", SPLIT, "--trovek", program,
                 "in", "day.zip", cwd=tmp_path)
    assert run.returncode == 1 and sorted(run.stderr.decode().splitlines()) == sorted(
        line for done in expected for line in done.stderr.decode().splitlines())
    assert files_under(tmp_path / "day") == files_under(alone / "day")
    for name in ["in/big.csv", *(f"day/{name}" for name in files_under(alone / "day"))]:
        assert (tmp_path / name).read_bytes() == (alone / name).read_bytes(), name
    assert sorted(line.split()[1] for line in log.read_text().splitlines() if "day.zip" in line) == [
        "--share=0/2", "--share=1/2"]
    assert debris(tmp_path) == []


def test_a_damaged_archive_is_told_once(cluster, trovek, tmp_path):
    # Every share meets the damaged directory; one run tells it once.
    import zipfile
    with zipfile.ZipFile(tmp_path / "day.zip", "w") as archive:
        for n in range(4):
            archive.writestr(f"m{n}.fec", lines(40 + n, 300))
    data = bytearray((tmp_path / "day.zip").read_bytes())
    entry = data.rfind(b"PK\x01\x02")
    data[entry + 2] = 0x09  # the last directory entry loses its signature
    (tmp_path / "day.zip").write_bytes(bytes(data))
    expected = subprocess.run([trovek, "day.zip"], cwd=tmp_path, capture_output=True)
    run = bridge("--scheduler", cluster.scheduler_file, "--trovek", trovek, "day.zip", cwd=tmp_path)
    assert expected.stderr.count(b"\n") == 1
    assert (run.returncode, run.stderr) == (expected.returncode, expected.stderr) == (1, expected.stderr)
    assert not (tmp_path / "day").exists() and debris(tmp_path) == []


def test_a_task_run_twice_at_once_leaves_one_whole_output(trovek, tmp_path):
    # Dask may run one task twice at once (a worker it took for dead still
    # runs): each attempt writes and removes only its own files.
    from concurrent.futures import ThreadPoolExecutor
    from trovek_dask import work
    data = cut_everywhere(13, 30)
    (tmp_path / "x.fec").write_bytes(data)
    expected = trovek_alone(trovek, tmp_path, {"x.fec": "x.csv"})
    path, output = str(tmp_path / "x.fec"), str(tmp_path / "x.csv")

    def whole():
        return work.convert_file(path, "x.fec", output, "x.csv", str(trovek), "twice")

    def in_ranges():
        bounds = [(start, start + SPLIT) for start in range(0, len(data), SPLIT)]
        measured = [work.measure_range(path, "x.fec", a, b, output, str(trovek), "twice") for a, b in bounds[:-1]]
        temporary = work.temporary_name(output, "twice")
        written = [work.write_range(i, measured[:i], temporary, path, "x.fec", a, b, output, "x.csv", str(trovek),
                                    "twice") for i, (a, b) in enumerate(bounds)]
        return work.finish_ranges(measured, written, temporary, output, "x.csv")

    for task in (whole, in_ranges):
        with ThreadPoolExecutor(2) as pool:
            results = [future.result() for future in [pool.submit(task), pool.submit(task)]]
        assert [done["status"] for done in results] == [2, 2], results
        assert (tmp_path / "x.csv").read_bytes() == expected[0]["x.fec"]
        for done in results:  # each attempt's messages, in its own file, are whole
            assert [line for messages, subjects, before in done["message_files"]
                    for line in work.read_messages(messages, subjects, before)] == expected[1]["x.fec"]
            for messages, *_ in done["message_files"]:
                work.remove(messages)
        assert debris(tmp_path) == []
        (tmp_path / "x.csv").unlink()


def shared_rules(rule):
    """The rows of the table that trovek's own tests hold trovek to."""
    with open(conftest.REPO / "tests" / "shared_rules.tsv", encoding="utf-8") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if line.strip() and not line.startswith("#")]
    return [(given, answer) for kind, given, answer in rows if kind == rule]


def unescaped(cell):
    """A range or quote row's cell as bytes: UTF-8, \\xHH the byte HH."""
    return re.sub(rb"\\x([0-9a-fA-F]{2})", lambda match: bytes([int(match[1], 16)]), cell.encode("utf-8"))


@pytest.mark.parametrize("given, answer", shared_rules("output"))
def test_output_names_follow_the_shared_table(given, answer):
    assert output_name_for(given) == answer


@pytest.mark.parametrize("given, answer", shared_rules("kind"))
def test_kinds_follow_the_shared_table(tmp_path, given, answer):
    from trovek_dask.plan import kind_of
    (tmp_path / "k.bin").write_bytes(b"" if given == "-" else bytes.fromhex(given))
    assert kind_of(str(tmp_path / "k.bin")) == answer


def test_a_file_that_changes_between_measuring_and_writing_fails(trovek, tmp_path):
    # A range is placed by what measuring the ranges before it made: if the
    # file changes meanwhile, those places are wrong, and the output must
    # not appear as if whole.
    from trovek_dask import work
    data = lines(14, 3 * SPLIT, (b"\n",))
    source = tmp_path / "x.fec"
    source.write_bytes(data)
    path, output = str(source), str(tmp_path / "x.csv")
    bounds = [(0, SPLIT), (SPLIT, 2 * SPLIT), (2 * SPLIT, None)]
    measured = [work.measure_range(path, "x.fec", a, b, output, str(trovek), "changed") for a, b in bounds[:-1]]
    source.write_bytes(b'"longer ' * 20 + b'"\n' + data)
    temporary = work.temporary_name(output, "changed")
    written = [work.write_range(i, measured[:i], temporary, path, "x.fec", a, b, output, "x.csv", str(trovek),
                                "changed") for i, (a, b) in enumerate(bounds)]
    done = work.finish_ranges(measured, written, temporary, output, "x.csv")
    for messages, *_ in done["message_files"]:
        work.remove(messages)
    assert done["status"] == 1 and "trovek: x.csv: the input changed while it was converted" in done["messages"]
    assert not (tmp_path / "x.csv").exists() and debris(tmp_path) == []


@pytest.mark.parametrize("sizes, threads, split", [
    ([1500 << 20], 2, 750 << 20),            # one large file: one range per thread
    ([1500 << 20], 64, 64 << 20),            # never ranges smaller than the floor
    ([50 << 20] * 20, 2, 500 << 20),         # files enough to share out: none is cut
    ([3000 << 20, 1000 << 20], 2, 2000 << 20),  # the large one in two, beside the other
    ([None, 0], 4, 64 << 20),                # files that could not be looked at count for nothing
])
def test_the_split_shares_the_run_evenly_over_the_threads(sizes, threads, split):
    from trovek_dask import Job, even_split
    assert even_split([Job(f"{n}.fec", f"{n}.csv", size) for n, size in enumerate(sizes)], threads) == split


@pytest.mark.parametrize("given, answer", shared_rules("filing"))
def test_filing_names_follow_the_shared_table(given, answer):
    from trovek_dask.plan import is_filing_name
    assert is_filing_name(given) == (answer == "yes")


@pytest.mark.parametrize("given, answer", shared_rules("status"))
def test_statuses_follow_the_shared_table(given, answer):
    import functools
    from trovek_dask import worst
    assert functools.reduce(worst, map(int, given.split())) == int(answer)


@pytest.mark.parametrize("given, answer", shared_rules("range"))
def test_range_answers_are_read_as_the_shared_table_says(given, answer):
    from trovek_dask.work import _range_answer
    begin, end, lines, ended, size = re.fullmatch(r"range (\d+) (\d+) lines (\d+) end-of-text (yes|no) bytes (\d+)",
                                                  answer).groups()
    assert _range_answer(unescaped(answer).decode("ascii") + "\n", "trovek") == {
        "begin": int(begin), "end": int(end), "lines": int(lines), "ends_input": ended == "yes", "bytes": int(size)}


@pytest.mark.parametrize("answer", ["", "range 0 5\n", "range 0 5 lines 1 end-of-text no\n",
                                    "range 0 5 lines x end-of-text no bytes 3\n",
                                    "range 0 5 lines 1 end-of-text maybe bytes 3\n",
                                    "range 0 -5 lines 1 end-of-text no bytes 3\n",
                                    "ranges 0 5 lines 1 end-of-text no bytes 3\n"])
def test_a_range_answer_that_does_not_read_fails_as_too_old_a_trovek(answer):
    from trovek_dask.work import _range_answer
    done = _range_answer(answer, "old-trovek")
    assert (done["status"], done["messages"]) == (
        1, ["trovek: old-trovek cannot convert ranges (--range): too old a trovek"])


@pytest.mark.parametrize("given, answer", shared_rules("quote"))
def test_names_are_quoted_as_the_shared_table_says(given, answer):
    # Names the bridge holds are strs, bytes that are not UTF-8 escaped as Python's os functions escape them.
    name = unescaped(given).decode("utf-8", "surrogateescape")
    assert quoted_name(name).encode("utf-8", "surrogateescape") == unescaped(answer)


def test_a_failed_measure_tells_why_and_fails_the_file(trovek, tmp_path):
    # Measuring keeps no messages; one that fails runs again to learn why.
    # Its range then writes well (the fault passed), but the ranges after it
    # could not be placed: the file fails with the measure's reason.
    from trovek_dask import work
    program = tmp_path / "failing-measure"
    program.write_text('#!/bin/sh\nfor a; do last2=$last; last=$a; done\n'
                       'if [ "$last" = /dev/null ]; then echo "trovek: $last2: Input/output error" >&2; exit 1; fi\n'
                       f'exec "{trovek}" "$@"\n')
    program.chmod(0o755)
    (tmp_path / "x.fec").write_bytes(lines(15, 3 * SPLIT, (b"\n",)))
    path, output = str(tmp_path / "x.fec"), str(tmp_path / "x.csv")
    bounds = [(0, SPLIT), (SPLIT, None)]
    measured = [work.measure_range(path, "x.fec", 0, SPLIT, output, str(program), "failed")]
    assert measured[0]["messages"] == ["trovek: x.fec: Input/output error"]
    temporary = work.temporary_name(output, "failed")
    written = [work.write_range(i, measured[:i], temporary, path, "x.fec", a, b, output, "x.csv", str(program),
                                "failed") for i, (a, b) in enumerate(bounds)]
    assert written[1].get("skipped")
    done = work.finish_ranges(measured, written, temporary, output, "x.csv")
    for messages, *_ in done["message_files"]:
        work.remove(messages)
    assert done["status"] == 1 and "trovek: x.fec: Input/output error" in done["messages"]
    assert not (tmp_path / "x.csv").exists() and debris(tmp_path) == []
