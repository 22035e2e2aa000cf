#!/usr/bin/python3
"""The node's resident memory before, during and after a burst of paired uploads that fill the body budget:
ten connections with a device token each announce a 32 MiB PUT of a file, and either send all but its last
byte and hold it, or send it whole. Once they have closed (or been answered), the resident memory is sampled
for five seconds.

    bench/upload-memory.py [NODE_BINARY]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as hostile-peers.py
starts it. Everything stays on 127.0.0.0/8; each round ends within two minutes.
"""
import importlib.util
import sys
import threading
import time
from pathlib import Path

import process_status

source = importlib.util.spec_from_file_location("hostile_peers", Path(__file__).with_name("hostile-peers.py"))
hostile_peers = importlib.util.module_from_spec(source)
source.loader.exec_module(hostile_peers)

UPLOADS = 10
ANNOUNCED = 32 << 20
AFTER = (0.5, 1, 2, 5)


def upload(node, index, token, whole, peers, answers):
    peer = hostile_peers.connect_from("127.0.0.9", node.port)
    if peer is None:
        answers.append("refused")
        return
    peer.settimeout(60)
    head = (f"PUT /api/files/content?path={node.home}/upload-{index} HTTP/1.1\r\nContent-Length: {ANNOUNCED}\r\n"
            f"Authorization: Bearer {token}\r\n\r\n")
    try:
        peer.sendall(head.encode())
        left = ANNOUNCED - (0 if whole else 1)
        while left > 0:
            part = hostile_peers.BLOCK[:min(left, len(hostile_peers.BLOCK))]
            peer.sendall(part)
            left -= len(part)
        answers.append(peer.recv(64).decode(errors="replace").split("\r\n")[0] if whole else "held")
    except OSError:
        answers.append("closed")
    peers.append(peer)


def burst(node, token, whole):
    before = node.rss()
    peak = process_status.Peaks(node.process.pid).start()
    peers, answers = [], []
    senders = [threading.Thread(target=upload, args=(node, index, token, whole, peers, answers))
               for index in range(UPLOADS)]
    for sender in senders:
        sender.start()
    for sender in senders:
        sender.join(120)
    time.sleep(1)
    held = node.rss()
    peak.stop()
    for peer in peers:
        peer.close()
    after = process_status.rss_mib_after(node.process.pid, time.monotonic(), AFTER)
    outcomes = {}
    for answer in answers:
        outcomes[answer] = outcomes.get(answer, 0) + 1
    return {"rss_before_MiB": round(before, 1), "rss_peak_MiB": round(peak.rss_mib, 1), "rss_held_MiB": round(held, 1),
            "rss_after_close_MiB": after, "outcomes": outcomes}


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    node = hostile_peers.Node(binary)
    try:
        token = node.token()
        hostile_peers.serve_times(node, 5)  # the first requests start the node's threads and caches
        for round_ in range(2):
            print("held, all but the last byte:", burst(node, token, whole=False), flush=True)
            print("sent whole:", burst(node, token, whole=True), flush=True)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
