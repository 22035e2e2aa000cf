"""A running process's resident memory and threads, read from /proc/PID/status: now, or at their highest while a
bench runs; and the processor time it has used."""
import os
import threading
import time
from pathlib import Path


def rss_mib_and_threads(pid):
    """The process's resident memory in MiB and its thread count; (0.0, 0) once it has ended."""
    rss, threads = 0.0, 0
    try:
        lines = Path(f"/proc/{pid}/status").read_text().splitlines()
    except OSError:
        return rss, threads
    for line in lines:
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1]) / 1024
        elif line.startswith("Threads:"):
            threads = int(line.split()[1])
    return rss, threads


def rss_mib(pid):
    return rss_mib_and_threads(pid)[0]


def rss_mib_after(pid, since, seconds):
    """The resident memory, rounded, at each of `seconds` after the monotonic time `since`."""
    after = {}
    for second in seconds:
        time.sleep(max(0.0, since + second - time.monotonic()))
        after[f"{second} s"] = round(rss_mib(pid), 1)
    return after


def threads(pid):
    return rss_mib_and_threads(pid)[1]


def processor_seconds(pid):
    """The processor time, user and system, that the process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Peaks:
    """The process's highest resident memory (`rss_mib`) and thread count (`threads`), sampled every 50 ms from
    start() until stop()."""

    def __init__(self, pid):
        self.pid = pid
        self.rss_mib, self.threads = rss_mib_and_threads(pid)
        self.sampling = threading.Event()
        self.sampler = threading.Thread(target=self.sample)

    def start(self):
        self.sampler.start()
        return self

    def sample(self):
        while not self.sampling.is_set():
            rss, threads = rss_mib_and_threads(self.pid)
            self.rss_mib, self.threads = max(self.rss_mib, rss), max(self.threads, threads)
            self.sampling.wait(0.05)

    def stop(self):
        self.sampling.set()
        self.sampler.join()
        return self
