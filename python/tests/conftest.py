"""A real Dask cluster for the tests: one scheduler and two worker processes
on 127.0.0.1, on ports the system chooses, stopped when the module is done;
the trovek program they run; and a way to run the bridge's command line."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

PYTHON = "/usr/bin/python3"  # Debian's, which has Dask
PACKAGE = Path(__file__).resolve().parents[1]
REPO = PACKAGE.parent
sys.path.insert(0, str(PACKAGE))


@pytest.fixture(scope="session")
def trovek():
    binary = Path(os.environ.get("TROVEK_BINARY", REPO / "build" / "trovek"))
    if not os.access(binary, os.X_OK):
        pytest.fail(f"no trovek program at {binary}: build it, or name it in TROVEK_BINARY")
    return binary.resolve()


class Cluster:
    def __init__(self, folder):
        self.scheduler_file = str(folder / "scheduler.json")
        # Without this package on their path: the bridge must ship what its tasks need.
        env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
        common = ["--scheduler-file", self.scheduler_file, "--host", "127.0.0.1", "--no-dashboard"]
        # Its web server starts even without the dashboard: on a free port too.
        scheduler = [PYTHON, "-m", "distributed.cli.dask_scheduler", "--port", "0", "--dashboard-address", "127.0.0.1:0"]
        self.processes = [subprocess.Popen([*scheduler, *common], cwd=folder, env=env, stderr=subprocess.DEVNULL)]
        deadline = time.monotonic() + 60
        while not os.path.exists(self.scheduler_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        for n in range(2):
            workdir = folder / f"worker-{n}"
            workdir.mkdir()
            self.processes.append(subprocess.Popen(
                [PYTHON, "-m", "distributed.cli.dask_worker", "--nthreads", "1", "--local-directory", str(workdir),
                 *common], cwd=workdir, env=env, stderr=subprocess.DEVNULL))
        from distributed import Client
        self.client = Client(scheduler_file=self.scheduler_file, timeout=60)
        self.client.wait_for_workers(2, timeout=60)

    def worker_pids(self):
        """The process id of each worker now running (not its nanny)."""
        self.client.wait_for_workers(2, timeout=60)
        return set(self.client.run(os.getpid).values())

    def stop(self):
        self.client.close()
        for process in reversed(self.processes):
            process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    running = Cluster(tmp_path_factory.mktemp("cluster"))
    yield running
    running.stop()


def start_bridge(*args, cwd, stderr=subprocess.PIPE):
    """Starts `python3 -m trovek_dask ARGS` in `cwd`."""
    env = dict(os.environ, PYTHONPATH=str(PACKAGE))
    return subprocess.Popen([PYTHON, "-m", "trovek_dask", *map(str, args)], cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=stderr)


def bridge(*args, cwd, stderr=subprocess.PIPE, timeout=180):
    """Runs `python3 -m trovek_dask ARGS` in `cwd`; gives its status and
    output as subprocess.run does."""
    process = start_bridge(*args, cwd=cwd, stderr=stderr)
    stdout, stderr = process.communicate(timeout=timeout)
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def logging_trovek(folder, trovek, delay=0):
    """A trovek that first notes the process that started it (the worker) in
    a log, and waits `delay` seconds; gives the program and the log."""
    log = folder / "started-by"
    program = folder / "logging-trovek"
    program.write_text(f'#!/bin/sh\necho $PPID >> "{log}"\nsleep {delay}\nexec "{trovek}" "$@"\n')
    program.chmod(0o755)
    return program, log
