#!/usr/bin/python3
"""What hostile peers cost a running node: the resident memory of idle connections and the time to serve
another peer while they are held, and the resident memory before, during and after large uploads.

    bench/hostile-peers.py [NODE_BINARY]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node); it runs as `run --port 0`
with a temporary home and is stopped at the end. Everything stays on 127.0.0.0/8 and every flood is bounded.

- idle: 1,000 connections that send nothing, from one address (127.0.0.9) and from 50 addresses with 20
  each, held for two seconds; meanwhile 127.0.0.5 asks GET /api/info 20 times, one after another.
- uploads: 40 connections each announce a 32 MiB PUT of a file and send all but its last byte, first
  without a device token, then with one; resident memory is sampled every 50 ms while they send and hold,
  and again two seconds after they closed.
- crowds: from 4 addresses (127.0.2.1-4), 70 connections each that hold a request place open: first
  whole heads of POST /api/pair announcing a 65,000-byte body that send one byte of it, then WebSocket
  handshakes on /ws that never authenticate; each connection the node closes is opened again (at most
  20,000 in all). Meanwhile 127.0.0.5 asks 10 times in turn as the phone, the command line and a hook
  (OWNER_ASKS below), each ask given 1 s; the node's threads and resident memory are sampled every 50 ms,
  and its processor time is taken over the crowd's first second and those asks.
"""
import http.client
import json
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import process_status

IDLE = 1000
UPLOADS = 40
ANNOUNCED = 32 << 20
BLOCK = b"u" * (1 << 20)


class Node:
    def __init__(self, binary):
        self.home = Path(tempfile.mkdtemp(prefix="vantle-bench-peers-"))
        (self.home / "runtime").mkdir()
        self.environment = {key: value for key, value in os.environ.items() if not key.startswith("VANTLE_")}
        self.environment.update(HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                                XDG_STATE_HOME=str(self.home / "state"), XDG_RUNTIME_DIR=str(self.home / "runtime"))
        self.binary = binary
        self.process = subprocess.Popen([binary, "run", "--port", "0"], env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        run = self.home / "data" / "Vantle Node" / "run.json"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                self.port = json.loads(run.read_text())["port"]
                break
            except (OSError, ValueError):
                time.sleep(0.05)
        else:
            raise SystemExit("the node did not start")

    def rss(self):
        return process_status.rss_mib(self.process.pid)

    def request(self, method, path, body=None, headers=None, source="127.0.0.5", timeout=10):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                source_address=(source, 0))
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        answer = (response.status, response.read())
        connection.close()
        return answer

    def token(self):
        done = subprocess.run([self.binary, "pair", "--port", str(self.port)], env=self.environment,
                              capture_output=True, timeout=30)
        code = done.stdout.decode().removeprefix("짝짓기 코드: ").removesuffix(" (5분 동안 한 번)\n")
        status, body = self.request("POST", "/api/pair", json.dumps({"code": code, "name": "bench"}))
        assert status == 200, body
        return json.loads(body)["token"]

    def admin_secret(self):
        return (self.home / "data" / "Vantle Node" / "admin.secret").read_text().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        shutil.rmtree(self.home, ignore_errors=True)


def connect_from(address, port):
    peer = socket.socket()
    peer.bind((address, 0))
    peer.settimeout(5)
    try:
        peer.connect(("127.0.0.1", port))
    except OSError:
        peer.close()
        return None
    return peer


def serve_times(node, count=20):
    """Seconds each GET /api/info took from 127.0.0.5; None for one that got no answer within 10 s."""
    times = []
    for _ in range(count):
        start = time.monotonic()
        try:
            status, _ = node.request("GET", "/api/info")
            times.append(time.monotonic() - start if status == 200 else None)
        except OSError:
            times.append(None)
    return times


def idle(node, addresses):
    before = node.rss()
    peers = [connect_from(address, node.port) for address in addresses]
    time.sleep(2)
    during = node.rss()
    times = serve_times(node)
    still_open = 0
    for peer in peers:
        if peer is None:
            continue
        peer.setblocking(False)
        try:
            still_open += peer.recv(1) != b""
        except BlockingIOError:
            still_open += 1
        except OSError:
            pass
        peer.close()
    time.sleep(2)
    served = [t for t in times if t is not None]
    return {
        "rss_before_MiB": round(before, 1),
        "rss_held_MiB": round(during, 1),
        "rss_after_MiB": round(node.rss(), 1),
        "held_by_node": still_open,
        "served": f"{len(served)}/{len(times)}",
        "serve_median_ms": round(statistics.median(served) * 1000, 2) if served else None,
        "serve_max_ms": round(max(served) * 1000, 2) if served else None,
    }


def upload(node, index, token, answers):
    peer = connect_from("127.0.0.9", node.port)
    if peer is None:
        answers.append("refused")
        return
    headers = f"PUT /api/files/content?path={node.home}/upload-{index} HTTP/1.1\r\nContent-Length: {ANNOUNCED}\r\n"
    if token:
        headers += f"Authorization: Bearer {token}\r\n"
    peer.settimeout(60)
    try:
        peer.sendall((headers + "\r\n").encode())
        left = ANNOUNCED - 1
        while left > 0:
            part = BLOCK[:min(left, len(BLOCK))]
            peer.sendall(part)
            left -= len(part)
        answers.append("held")
    except OSError:
        try:
            answers.append(peer.recv(64).decode(errors="replace").split("\r\n")[0] or "closed")
        except OSError:
            answers.append("reset")
    upload.peers.append(peer)


upload.peers = []


def uploads(node, token):
    before = node.rss()
    peaks = process_status.Peaks(node.process.pid).start()
    answers = []
    senders = [threading.Thread(target=upload, args=(node, index, token, answers)) for index in range(UPLOADS)]
    for sender in senders:
        sender.start()
    for sender in senders:
        sender.join(120)
    time.sleep(2)
    during = node.rss()
    peaks.stop()
    for peer in upload.peers:
        peer.close()
    upload.peers.clear()
    time.sleep(2)
    outcomes = {}
    for answer in answers:
        outcomes[answer] = outcomes.get(answer, 0) + 1
    return {
        "rss_before_MiB": round(before, 1),
        "rss_peak_MiB": round(peaks.rss_mib, 1),
        "rss_held_MiB": round(during, 1),
        "rss_after_MiB": round(node.rss(), 1),
        "outcomes": outcomes,
    }


CROWD = [f"127.0.2.{n}" for n in range(1, 5)]
CROWD_PER_ADDRESS = 70
CROWD_OPENED_AT_MOST = 20000
CROWD_SENDS = {
    "bodies": b"POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 65000\r\n\r\n{",
    "sockets": b"GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
}


# What the owner asks while a crowd holds the places, each with the status that means it was answered: the
# phone's GET /api/info, the command line's pairing code (proven by the admin secret), and a hook post of
# `claude`, whose token the node gives only to the sessions it starts, so it is answered 401 at its head.
OWNER_ASKS = {
    "phone": ("GET", "/api/info", lambda node: {}, 200),
    "admin": ("POST", "/api/admin/pair-code", lambda node: {"X-Vantle-Admin": node.admin_secret()}, 200),
    "hook": ("POST", "/statusline/3F2504E0-4F89-11D3-9A0C-0305E82C3301", lambda node: {"X-Vantle-Token": "none"},
             401),
}


def crowd(node, kind):
    sends = CROWD_SENDS[kind]
    stopped = threading.Event()
    opened = [0]

    def opener(address):
        peer = connect_from(address, node.port)
        opened[0] += 1
        if peer is not None:
            try:
                peer.sendall(sends)
            except OSError:
                pass
            peer.setblocking(False)
        return peer

    def closed(peer):
        if peer is None:
            return True
        try:
            while peer.recv(4096):
                pass
            return True
        except BlockingIOError:
            return False
        except OSError:
            return True

    held = [(address, opener(address)) for address in CROWD for _ in range(CROWD_PER_ADDRESS)]

    def keep():
        while not stopped.is_set() and opened[0] < CROWD_OPENED_AT_MOST:
            for index, (address, peer) in enumerate(held):
                if closed(peer):
                    if peer is not None:
                        peer.close()
                    held[index] = (address, opener(address))
            stopped.wait(0.05)

    threads_before = process_status.threads(node.process.pid)
    keeper = threading.Thread(target=keep)
    keeper.start()
    peaks = process_status.Peaks(node.process.pid).start()
    processor_before = process_status.processor_seconds(node.process.pid)
    started = time.monotonic()
    time.sleep(1)
    served = {asker: 0 for asker in OWNER_ASKS}
    for _ in range(10):
        for asker, (method, path, headers, answered) in OWNER_ASKS.items():
            try:
                served[asker] += node.request(method, path, headers=headers(node), timeout=1)[0] == answered
            except OSError:
                time.sleep(0.2)
    seconds = time.monotonic() - started
    stopped.set()
    processor = process_status.processor_seconds(node.process.pid) - processor_before
    keeper.join(60)
    peaks.stop()
    for _, peer in held:
        if peer is not None:
            peer.close()
    return {
        "served_within_1s": {asker: f"{count}/10" for asker, count in served.items()},
        "threads_before": threads_before,
        "threads_most": peaks.threads,
        "rss_peak_MiB": round(peaks.rss_mib, 1),
        "processor_s": round(processor, 2),
        "seconds": round(seconds, 1),
        "crowd_opened": opened[0],
    }


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # room for the idle connections
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    node = Node(binary)
    try:
        serve_times(node, 5)  # the first requests start the node's threads and caches
        print("idle, one address:", idle(node, ["127.0.0.9"] * IDLE), flush=True)
        print("idle, 50 addresses:", idle(node, [f"127.0.1.{1 + i // 20}" for i in range(IDLE)]), flush=True)
        print("uploads without a token:", uploads(node, None), flush=True)
        print("uploads with a token:", uploads(node, node.token()), flush=True)
        for kind in CROWD_SENDS:
            print(f"crowd holding {kind}:", crowd(node, kind), flush=True)
            time.sleep(3)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
