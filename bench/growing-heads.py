#!/usr/bin/python3
"""The node's processor time for each byte of a request head, for heads that arrive whole and heads that
arrive a byte at a time, as a peer may send them to keep the node busy.

    bench/growing-heads.py [NODE_BINARY [CONNECTIONS [HEAD_BYTES]]]
    bench/growing-heads.py --beside-owner [NODE_BINARY [CONNECTIONS]]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as hostile-peers.py
starts it. CONNECTIONS (default 100, 10 from each of 127.0.2.1, 127.0.2.2, ...) each send a `GET /api/info` head of
HEAD_BYTES (default 15 KiB): first whole, then one byte to each connection in turn until every head is whole.
The node's processor time (user and system, from /proc) over each round is divided by the bytes sent, and
the answers are counted. Everything stays on 127.0.0.0/8 and each round ends within the head deadline.

With --beside-owner, CONNECTIONS (default 1,000) heads of 15 KiB grow a byte at a time, one byte to each in
turn, for 8 s (within the head deadline, so that none is whole or closed), while the owner's phone on 127.0.0.5
asks for a file with its device token every 0.4 s, each ask given 1 s. Three such rounds; each line gives the
asks answered within 1 s, the slowest, the bytes sent and the node's processor time for each of them.
"""
import importlib.util
import resource
import socket
import sys
import threading
import time
import urllib.parse
from pathlib import Path

import process_status

source = importlib.util.spec_from_file_location("hostile_peers", Path(__file__).with_name("hostile-peers.py"))
hostile_peers = importlib.util.module_from_spec(source)
source.loader.exec_module(hostile_peers)

PER_ADDRESS = 10


def head_of(size):
    head = "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    line = 0
    while len(head) + 64 < size:
        head += f"X-Filler-{line}: " + "v" * 45 + "\r\n"
        line += 1
    return (head + "\r\n").encode()


def round_(node, connections, head, byte_at_a_time):
    peers = [hostile_peers.connect_from(f"127.0.2.{1 + index // PER_ADDRESS}", node.port)
             for index in range(connections)]
    peers = [peer for peer in peers if peer is not None]
    for peer in peers:
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    time.sleep(0.5)
    before = process_status.processor_seconds(node.process.pid)
    started = time.monotonic()
    sent = 0
    if byte_at_a_time:
        growing = list(peers)
        for at in range(len(head)):
            for peer in list(growing):
                try:
                    sent += peer.send(head[at:at + 1])
                except OSError:
                    growing.remove(peer)  # closed by the node: counted as unanswered below
    else:
        for peer in peers:
            peer.sendall(head)
            sent += len(head)
    answered = 0
    for peer in peers:
        try:
            answered += peer.recv(16).startswith(b"HTTP/1.1 200")
        except OSError:
            pass
        peer.close()
    seconds = time.monotonic() - started
    time.sleep(0.5)
    used = process_status.processor_seconds(node.process.pid) - before
    return {"connections": len(peers), "head_bytes": len(head), "seconds": round(seconds, 2),
            "node_processor_s": round(used, 2), "node_ns_per_head_byte": round(used / sent * 1e9),
            "answered": answered}


GROWING_SECONDS = 8
ASK_EVERY = 0.4


def beside_owner(node, connections, token, asked):
    """Heads grown a byte at a time while the owner asks for `asked` with its token."""
    head = head_of(15 << 10)
    peers = [hostile_peers.connect_from(f"127.0.2.{1 + index // PER_ADDRESS}", node.port)
             for index in range(connections)]
    peers = [peer for peer in peers if peer is not None]
    for peer in peers:
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer.setblocking(False)
    stopped = threading.Event()
    sent = [0]

    def grow():
        at = 0
        while not stopped.is_set() and at < len(head) - 4:
            for peer in peers:
                try:
                    sent[0] += peer.send(head[at:at + 1])
                except OSError:
                    pass  # closed by the node, or its buffer full: the byte is not counted
            at += 1

    grower = threading.Thread(target=grow)
    before = process_status.processor_seconds(node.process.pid)
    started = time.monotonic()
    grower.start()
    waits = []
    while time.monotonic() - started < GROWING_SECONDS - 1:
        ask = time.monotonic()
        try:
            status, _ = node.request("GET", asked, headers={"Authorization": f"Bearer {token}"}, timeout=1)
            waits.append(time.monotonic() - ask if status == 200 else None)
        except OSError:
            waits.append(None)
        time.sleep(max(0.0, ASK_EVERY - (time.monotonic() - ask)))
    stopped.set()
    grower.join()
    seconds = time.monotonic() - started
    used = process_status.processor_seconds(node.process.pid) - before
    for peer in peers:
        peer.close()
    answered = [wait for wait in waits if wait is not None]
    return {"connections": len(peers), "seconds": round(seconds, 1), "bytes_sent": sent[0],
            "node_processor_s": round(used, 2), "node_us_per_head_byte": round(used / max(sent[0], 1) * 1e6, 2),
            "owner_within_1s": f"{len(answered)}/{len(waits)}",
            "owner_slowest_ms": round(max(answered) * 1000) if answered else None}


def main_beside_owner(arguments):
    binary = arguments[0] if arguments else "build/release/vantle_node/vantle-node"
    connections = int(arguments[1]) if len(arguments) > 1 else 1000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, connections + 512)), hard))
    node = hostile_peers.Node(binary)
    try:
        token = node.token()
        asked = node.home / "asked.txt"
        asked.write_text("the owner's file\n")
        path = "/api/files/content?" + urllib.parse.urlencode({"path": str(asked)})
        hostile_peers.serve_times(node, 5)
        for _ in range(3):
            print("beside the owner:", beside_owner(node, connections, token, path), flush=True)
            time.sleep(1)
    finally:
        node.stop()


def main():
    if sys.argv[1:2] == ["--beside-owner"]:
        main_beside_owner(sys.argv[2:])
        return
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    connections = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    head = head_of(int(sys.argv[3]) if len(sys.argv) > 3 else 15 << 10)
    node = hostile_peers.Node(binary)
    try:
        hostile_peers.serve_times(node, 5)  # the first requests start the node's threads and caches
        for _ in range(2):
            print("whole:", round_(node, connections, head, False), flush=True)
            print("a byte at a time:", round_(node, connections, head, True), flush=True)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
