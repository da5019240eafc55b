"""The timed rows of bench/cluster: the bridge's convert() in a client that
is already connected (as the scheduler and workers are already running),
against what one machine does without Dask, and the bridge's command line,
which also pays Python's start-up and the connection.

    cluster_rows.py SCHEDULER_FILE TROVEK ROUNDS ROW...

Run from the data folder. Each round runs every command of a row once, in
a shuffled order, after `sync` and with the outputs removed; all three are
timed by the same clock around the whole conversion (the command lines
including their process start), and the medians of the rounds compared."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

import trovek_dask  # noqa: E402


def rows(trovek):
    """Each row: its name, its mark, the bridge's inputs, the label and
    command of what it is held to."""
    return {
        "big": (1.5, ["big/big.fec"], "trovek", [trovek, "big/big.fec"]),
        "malformed": (1.6, ["malformed/big.fec"], "trovek", [trovek, "malformed/big.fec"]),
        "files": (1.5, ["files"], "xargs -P 2",
                  ["sh", "-c", f"find files -name '*.fec' -print0 | xargs -0 -n 1 -P 2 {trovek}"]),
        "zip": (1.5, ["zip/day.zip"], "trovek day.zip", [trovek, "zip/day.zip"]),
    }


def clean():
    for folder in ("big", "malformed", "files"):
        for name in os.listdir(folder):
            if name.endswith(".csv"):
                os.remove(os.path.join(folder, name))
    shutil.rmtree("zip/day", ignore_errors=True)
    os.sync()


def timed(run):
    clean()
    start = time.perf_counter()
    status = run()
    seconds = time.perf_counter() - start
    if status not in (0, 2):
        sys.exit(f"cluster_rows: a conversion failed with status {status}")
    return seconds


def in_client(client, inputs, trovek):
    status = 0
    for _, result in trovek_dask.converting(client, trovek_dask.plan(inputs), trovek=trovek,
                                            on_message=lambda line: None):
        status = trovek_dask.worst(status, result.status)
    return status


def main():
    scheduler, trovek, rounds, names = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    from distributed import Client
    client = Client(scheduler_file=scheduler)
    cli = [sys.executable, "-m", "trovek_dask", "--scheduler", scheduler, "--trovek", trovek]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    environment = {**os.environ, "PYTHONPATH": sys.path[0]}
    for name in names:
        mark, inputs, label, alone = rows(trovek)[name]
        runs = {
            "bridge": lambda: in_client(client, inputs, trovek),
            "command line": lambda: subprocess.run(cli + inputs, env=environment, **quiet).returncode,
            label: lambda: subprocess.run(alone, **quiet).returncode,
        }
        times = {key: [] for key in runs}
        for _ in range(rounds):
            for key in random.sample(list(runs), len(runs)):
                times[key].append(timed(runs[key]))
        bridge, line, other = (statistics.median(times[key]) for key in runs)
        print(f"{name:10} bridge {bridge:6.2f} s   {label:14} {other:6.2f} s   ratio {bridge / other:5.2f}   "
              f"must reach <= {mark}: {'met' if bridge / other <= mark else 'NOT met'}   "
              f"(command line {line:6.2f} s, ratio {line / other:5.2f})", flush=True)
    clean()


if __name__ == "__main__":
    main()
