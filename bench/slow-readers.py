#!/usr/bin/python3
"""What readers of a large web file cost the node.

- silent: the node's resident memory before, during and after a crowd of strangers that ask for a large web
  file and read nothing of the answer: 200 connections from four addresses (127.0.3.1-4) each send GET
  /big.js and then hold still for three seconds; the node's memory is sampled every 50 ms meanwhile, and
  again 0.5, 1, 2 and 5 s after they closed. Each file size (2, 4 and 8 MiB) gets two rounds, the second
  showing what the first left.
- paced: 100 connections from the same addresses ask for an 8 MiB /big.js and each take 64 KiB, then pause
  (PAUSE seconds, 1 unless given: 64 KiB/s; 9 is 7 KiB/s, still within the node's 10 s for each 64 KiB), for
  40 s: how many the node closed meanwhile, its resident memory at its highest, the processor time it used,
  and what the system held for them at the node's side (the sum of the send queues `ss` shows on the node's
  port) at its highest.

    bench/slow-readers.py [NODE_BINARY] [silent|paced [PAUSE]]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node). It is copied into a
temporary folder with a `web` folder beside it, which the node serves, and started as hostile-peers.py starts
it. Everything stays on 127.0.0.0/8; every round is bounded in count and time.
"""
import importlib.util
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import process_status

source = importlib.util.spec_from_file_location("hostile_peers", Path(__file__).with_name("hostile-peers.py"))
hostile_peers = importlib.util.module_from_spec(source)
source.loader.exec_module(hostile_peers)

READERS = 200
ADDRESSES = [f"127.0.3.{n}" for n in range(1, 5)]
SIZES_MIB = (2, 4, 8)
HELD_SECONDS = 3
AFTER = (0.5, 1, 2, 5)
PACED_READERS = 100
PACED_FILE_MIB = 8
PIECE = 64 * 1024
PACED_SECONDS = 40


def crowd(node, size_mib):
    (node.web / "big.js").write_bytes(b"j" * (size_mib << 20))
    before = node.rss()
    peaks = process_status.Peaks(node.process.pid).start()
    readers = []
    for index in range(READERS):
        peer = hostile_peers.connect_from(ADDRESSES[index % len(ADDRESSES)], node.port)
        if peer is not None:
            peer.sendall(b"GET /big.js HTTP/1.1\r\nHost: node\r\n\r\n")
            readers.append(peer)
    time.sleep(HELD_SECONDS)
    held = node.rss()
    peaks.stop()
    for peer in readers:
        peer.close()
    after = process_status.rss_mib_after(node.process.pid, time.monotonic(), AFTER)
    return {"file_MiB": size_mib, "readers": len(readers), "rss_before_MiB": round(before, 1),
            "rss_peak_MiB": round(peaks.rss_mib, 1), "rss_held_MiB": round(held, 1), "rss_after_close_MiB": after}


def node_send_queues(port):
    """The bytes the system holds at the node's side for its connections on `port`, together."""
    listing = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                             capture_output=True, text=True, check=True).stdout
    return sum(int(line.split()[1]) for line in listing.splitlines())


def paced_reader(peer, pause, stop, closed):
    """Takes a piece, pauses, until `stop`; counts itself in `closed` when the node closes it first."""
    while not stop.is_set():
        taken = 0
        try:
            while taken < PIECE:
                part = peer.recv(PIECE - taken)
                if not part:
                    break
                taken += len(part)
        except OSError:
            part = b""
        if not part:
            closed.append(peer)
            return
        stop.wait(pause)


def paced(node, pause):
    (node.web / "big.js").write_bytes(b"j" * (PACED_FILE_MIB << 20))
    before = node.rss()
    peaks = process_status.Peaks(node.process.pid).start()
    processor_before = process_status.processor_seconds(node.process.pid)
    stop = threading.Event()
    closed = []
    readers = []
    for index in range(PACED_READERS):
        peer = hostile_peers.connect_from(ADDRESSES[index % len(ADDRESSES)], node.port)
        if peer is not None:
            peer.settimeout(2 * PACED_SECONDS)
            peer.sendall(b"GET /big.js HTTP/1.1\r\nHost: node\r\n\r\n")
            thread = threading.Thread(target=paced_reader, args=(peer, pause, stop, closed))
            thread.start()
            readers.append((peer, thread))
    most_queued = 0
    deadline = time.monotonic() + PACED_SECONDS
    while time.monotonic() < deadline:
        most_queued = max(most_queued, node_send_queues(node.port))
        time.sleep(0.5)
    processor = process_status.processor_seconds(node.process.pid) - processor_before
    peaks.stop()
    stop.set()
    for peer, thread in readers:
        peer.close()
        thread.join(10)
    return {"pause_s": pause, "readers": len(readers), "closed_by_the_node": len(closed), "rss_before_MiB": round(before, 1),
            "rss_peak_MiB": round(peaks.rss_mib, 1), "processor_s": round(processor, 2),
            "send_queues_peak_MiB": round(most_queued / (1 << 20), 1)}


def main():
    binary = Path(sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node")
    parts = sys.argv[2:3] or ["silent", "paced"]
    pause = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    folder = Path(tempfile.mkdtemp(prefix="vantle-bench-readers-"))
    try:
        shutil.copy(binary, folder / "vantle-node")
        web = folder / "web"
        web.mkdir()
        (web / "index.html").write_text("<app>")
        node = hostile_peers.Node(str(folder / "vantle-node"))
        node.web = web
        try:
            hostile_peers.serve_times(node, 5)  # the first requests start the node's threads and caches
            if "silent" in parts:
                for size_mib in SIZES_MIB:
                    for _ in range(2):
                        print(crowd(node, size_mib), flush=True)
            if "paced" in parts:
                print(paced(node, pause), flush=True)
        finally:
            node.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
