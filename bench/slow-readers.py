#!/usr/bin/python3
"""The node's resident memory before, during and after a crowd of strangers that ask for a large web file and
read nothing of the answer: 200 connections from four addresses (127.0.3.1-4) each send GET /big.js and then
hold still for three seconds; the node's memory is sampled every 50 ms meanwhile, and again 0.5, 1, 2 and 5 s
after they closed. Each file size (2, 4 and 8 MiB) gets two rounds, the second showing what the first left.

    bench/slow-readers.py [NODE_BINARY]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node). It is copied into a
temporary folder with a `web` folder beside it, which the node serves, and started as hostile-peers.py starts
it. Everything stays on 127.0.0.0/8; every round is bounded in count and time.
"""
import importlib.util
import shutil
import sys
import tempfile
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


def main():
    binary = Path(sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node")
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
            for size_mib in SIZES_MIB:
                for _ in range(2):
                    print(crowd(node, size_mib), flush=True)
        finally:
            node.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
