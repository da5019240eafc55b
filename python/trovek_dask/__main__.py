"""The command line: python3 -m trovek_dask [--scheduler ADDRESS |
--dashboard-address ADDRESS] [--out DIR] [--split-size BYTES] [--trovek PATH]
INPUT..."""

import argparse
import logging
import os
import signal
import sys
import time

from . import NameClash, converting, plan, worst

USAGE_STATUS = 255  # trovek's, for a command line it cannot take
# The local cluster's web servers, the scheduler's dashboard and each
# worker's, serve what the cluster does to anyone who reaches them: on this
# machine only, unless asked otherwise.
LOCAL_DASHBOARD = "127.0.0.1:0"


class _Stopped(BaseException):
    """A stop signal reached the client: the run is cancelled and the
    process ends as that signal."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _stop(number, frame):
    # A second signal must not cut the clean-up short.
    for other in (signal.SIGINT, signal.SIGTERM):
        signal.signal(other, signal.SIG_IGN)
    raise _Stopped(number)


def main(argv=None):
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, _stop)
    try:
        return _main(argv)
    except _Stopped as stopped:
        # Ends as the signal, as trovek does: a shell sees 128 + its number.
        sys.stderr.flush()
        signal.signal(stopped.number, signal.SIG_DFL)
        os.kill(os.getpid(), stopped.number)
        return 128 + stopped.number


def _main(argv):
    options = _parse(argv)
    try:
        jobs = plan(options.inputs, options.out)
    except NameClash as clash:
        print(clash, file=sys.stderr)
        return 1
    try:
        client = _connect(options.scheduler, options.dashboard_address)
    except (OSError, ValueError) as error:
        print(f"trovek_dask: cannot reach the scheduler {options.scheduler or '(local)'}: {error}", file=sys.stderr)
        return 1
    status = 0
    progress = _Progress(jobs) if sys.stderr.isatty() else None
    try:
        with client:
            shown = []  # whether the progress line has been cleared for this file's messages

            def show(line):
                if progress and not shown:
                    progress.clear()
                    shown.append(True)
                sys.stderr.buffer.write(line.encode("utf-8", "surrogateescape") + b"\n")

            results = converting(client, jobs, options.split_size, options.trovek, on_message=show)
            try:
                for index, result in results:
                    status = worst(status, result.status)
                    sys.stderr.flush()
                    shown.clear()
                    if progress:
                        progress.done(jobs[index])
            finally:
                results.close()  # cancels what still runs and removes this run's temporary files
    except _Stopped:
        raise
    except BaseException as error:  # the scheduler went away mid-run: Dask cancels every task
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        if progress:
            progress.clear()
        reason = "it cancelled the run" if type(error).__name__ == "CancelledError" else \
            f"{type(error).__name__}{': ' if str(error) else ''}{error}"
        print(f"trovek_dask: lost the scheduler {options.scheduler or '(local)'}: {reason}", file=sys.stderr)
        return 1
    if progress:
        progress.clear()
    return status


def _parse(argv):
    parser = _Parser(
        prog="python3 -m trovek_dask",
        description="Converts .fec files, and the .fec and .fec.gz files under folders, to CSV with trovek "
                    "on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="scheduler address (tcp://host:8786) or scheduler file; "
                             "without it, a local cluster with one worker per processor")
    parser.add_argument("--dashboard-address", metavar="ADDRESS",
                        help="without --scheduler, where the local cluster's dashboard listens "
                             f"(default: {LOCAL_DASHBOARD}, a port the system chooses on this machine only)")
    parser.add_argument("--out", metavar="DIR",
                        help="write outputs under DIR, at the input's path relative to its folder")
    parser.add_argument("--split-size", metavar="BYTES", type=_size,
                        help="files larger than this are converted in ranges of about this size "
                             "(default: the run's bytes shared evenly over the cluster's threads, "
                             "at least 64 MiB)")
    parser.add_argument("--trovek", metavar="PATH", default="trovek",
                        help="the trovek program on the workers (default: trovek on their PATH)")
    parser.add_argument("inputs", metavar="INPUT", nargs="+",
                        help="a .fec file (or .fec.gz), a zip archive of .fec files, or a folder")
    options = parser.parse_args(argv)
    if options.scheduler is not None and options.dashboard_address is not None:
        parser.error("--dashboard-address goes without --scheduler: a scheduler of your own sets its own")
    return options


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(USAGE_STATUS, f"{self.prog}: error: {message}\n")


def _size(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def _connect(scheduler, dashboard_address=None):
    from distributed import Client, LocalCluster

    # The run's messages are trovek's and this program's own, one line each:
    # not Dask's log lines and tracebacks, which a lost scheduler sets off.
    logging.disable(logging.CRITICAL)

    if scheduler is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1,
                               dashboard_address=dashboard_address or LOCAL_DASHBOARD,
                               worker_dashboard_address=LOCAL_DASHBOARD, silence_logs=logging.ERROR)
        client = Client(cluster)
        client.close = _closing_both(client, cluster)
        return client
    if os.path.isfile(scheduler):
        return Client(scheduler_file=scheduler, timeout=30)
    return Client(scheduler, timeout=30)


def _closing_both(client, cluster):
    close = client.close

    def close_both(*args, **kwargs):
        close(*args, **kwargs)
        cluster.close()
    return close_both


class _Progress:
    """One line on a terminal: files done of total, and bytes per second."""

    def __init__(self, jobs):
        self.total, self.files, self.bytes = len(jobs), 0, 0
        self.start = time.monotonic()
        self.show()

    def done(self, job):
        self.files += 1
        self.bytes += job.size or 0
        self.show()

    def show(self):
        rate = self.bytes / max(time.monotonic() - self.start, 1e-3)
        sys.stderr.write(f"\r\x1b[Ktrovek_dask: {self.files} of {self.total} files, {rate / 1e6:.1f} MB/s")
        sys.stderr.flush()

    def clear(self):
        sys.stderr.write("\r\x1b[K")
        sys.stderr.flush()


if __name__ == "__main__":
    sys.exit(main())
