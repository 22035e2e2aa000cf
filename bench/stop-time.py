#!/usr/bin/python3
"""How long a running node takes from SIGTERM to its exit.

    bench/stop-time.py [--rounds N] [NODE_BINARY...]

Each NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node); several are compared
in one run, taking turns. A round starts each as `run --port 0` with a temporary home, waits until it answers
GET /api/info, sends SIGTERM and times the wait for its exit, in two cases: the node idle, and one peer on
127.0.0.7 that has connected and sent half a request head, which the node still waits for when it is
stopped. N rounds (default 10).
"""
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def started(binary):
    home = Path(tempfile.mkdtemp(prefix="vantle-bench-stop-"))
    (home / "runtime").mkdir()
    environment = {key: value for key, value in os.environ.items() if not key.startswith("VANTLE_")}
    environment.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_STATE_HOME=str(home / "state"),
                       XDG_RUNTIME_DIR=str(home / "runtime"))
    process = subprocess.Popen([binary, "run", "--port", "0"], env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = home / "data" / "Vantle Node" / "run.json"
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            port = json.loads(run.read_text())["port"]
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", "/api/info")
            connection.getresponse().read()
            connection.close()
            return process, home, port
        except (OSError, ValueError, KeyError, http.client.HTTPException):
            time.sleep(0.05)
    process.kill()
    raise SystemExit("the node did not start")


def stop_milliseconds(binary, half_head):
    process, home, port = started(binary)
    peer = None
    try:
        if half_head:
            peer = socket.socket()
            peer.bind(("127.0.0.7", 0))
            peer.connect(("127.0.0.1", port))
            peer.sendall(b"GET /api/info HTTP/1.1\r\n")
            time.sleep(0.2)  # the node has taken the connection and reads its head
        began = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait(30)
        return (time.monotonic() - began) * 1000
    finally:
        if peer:
            peer.close()
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    arguments = sys.argv[1:]
    rounds = 10
    if arguments[:1] == ["--rounds"]:
        rounds = int(arguments[1])
        arguments = arguments[2:]
    binaries = arguments or ["build/release/vantle_node/vantle-node"]
    cases = (("idle", False), ("half a head waiting", True))
    figures = {(binary, case): [] for binary in binaries for case, _ in cases}
    for _ in range(rounds):
        for case, half_head in cases:
            for binary in binaries:
                figures[(binary, case)].append(stop_milliseconds(binary, half_head))
    print("| node | case | SIGTERM to exit, median [min..max] ms |")
    print("|---|---|---|")
    for (binary, case), values in figures.items():
        print(f"| {binary} | {case} | {statistics.median(values):.1f} [{min(values):.1f}..{max(values):.1f}] |")


if __name__ == "__main__":
    main()
