#!/usr/bin/python3
"""What a slow device costs the others on the same terminal: the bytes per second a fast device receives of a
terminal flood, alone and with a slow device attached to the same shell, and the node's resident memory
during both. Then what a device that stops reading costs after it is over: the node's resident memory
before, during and after a flood that a device attached to the same shell does not read for 8 s, once that
device has caught up and once it has gone.

    bench/slow-device.py [NODE_BINARY [slow|paused]]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as
hostile-peers.py starts it; `slow` or `paused` runs only that part. A machine shell prints 100 MB (`seq 1
100000000 | head -c 100000000`, then a marker). The fast device reads as fast as it can; the slow one reads 16
KiB every 5 ms (about 3 MB/s) and asks for a pong every half second, timing the answers. The paused device
reads nothing for 8 s from the start of a flood (less than the node's send time limit of 10 s); then it either
reads everything as fast as it can and stays, or closes its connection. Everything stays on 127.0.0.1 and each
run ends within two minutes.
"""
import importlib.util
import json
import os
import socket
import statistics
import sys
import threading
import time
import uuid
from pathlib import Path

import process_status
from device_socket import DeviceSocket

source = importlib.util.spec_from_file_location("hostile_peers", Path(__file__).with_name("hostile-peers.py"))
hostile_peers = importlib.util.module_from_spec(source)
source.loader.exec_module(hostile_peers)

# Each run ends on a marker of its own: the replay on attaching holds the end of the run before.
FLOOD = "seq 1 100000000 | head -c 100000000; echo flood-$(({run}+1000))-over\n"
MARKER = "flood-{run}-over\r\n"
LIMIT = 120
PAUSE = 8
# Time for the node to let go of what it held, before its memory is read.
SETTLE = 1


class Device(DeviceSocket):
    """A device that reads when the benchmark says, so that reading is paced by the benchmark alone."""

    def __init__(self, port, token):
        super().__init__(port, timeout=None)
        self.say({"type": "auth", "token": token})

    def frames(self, piece=1 << 20, pause=0.0):
        """(opcode, payload) of every frame until the connection ends, reading `piece` bytes at most at a time
        and pausing after each read; (None, None) whenever a read times out."""
        while True:
            while (frame := self.frame()) is not None:
                yield frame
            try:
                received = self.read(piece)
            except socket.timeout:
                yield None, None
                continue
            except OSError:
                return
            if not received:
                return
            if pause:
                time.sleep(pause)

    def message(self, kind):
        for opcode, payload in self.frames():
            if opcode == 1 and json.loads(payload)["type"] == kind:
                return json.loads(payload)
        raise SystemExit(f"the node closed the connection before {kind}")


def open_shell(port, token):
    device = Device(port, token)
    device.message("hello")
    device.say({"type": "shell.open"})
    for opcode, payload in device.frames():
        if opcode == 1:
            message = json.loads(payload)
            if message["type"] == "state" and message["state"].get("shells"):
                return uuid.UUID(message["state"]["shells"][0]["id"])
    raise SystemExit("no shell")


def attach(device, terminal):
    """Attaches the device and reads on to the replay of what the terminal shows."""
    device.say({"type": "terminal.attach", "session": str(terminal)})
    for opcode, _ in device.frames():
        if opcode == 2:
            return


def run(node, token, terminal, with_slow, number):
    fast = Device(node.port, token)
    fast.message("hello")
    attach(fast, terminal)
    slow_result = {}
    slow_thread = None
    if with_slow:
        slow = Device(node.port, token)
        slow.message("hello")
        attach(slow, terminal)
        slow.socket.settimeout(0.5)
        slow_thread = threading.Thread(target=read_slowly, args=(slow, slow_result))
        slow_thread.start()
    time.sleep(1)
    peak = process_status.Peaks(node.process.pid).start()
    marker = MARKER.format(run=number + 1000).encode()
    fast.type(terminal, FLOOD.format(run=number).encode())
    started = time.monotonic()
    received, catch_ups, tail = 0, 0, b""
    for opcode, payload in fast.frames():
        if opcode != 2:
            continue
        received += len(payload) - 16
        catch_ups += payload[16:18] == b"\x1bc"
        tail = (tail + payload[16:])[-64:]
        if marker in tail or time.monotonic() - started > LIMIT:
            break
    seconds = time.monotonic() - started
    peak.stop()
    fast.socket.close()
    result = {
        "fast_MB_per_s": round(received / seconds / 1e6, 1),
        "fast_bytes": received,
        "fast_catch_ups": catch_ups,
        "seconds": round(seconds, 2),
        "rss_peak_MiB": round(peak.rss_mib, 1),
    }
    if slow_thread:
        slow_result["stop"] = True
        slow_thread.join(LIMIT)
        del slow_result["stop"]
        result.update(slow_result)
    return result


def read_slowly(device, result):
    pongs, asked, bytes_read, catch_ups = [], None, 0, 0
    last_ping = time.monotonic()
    for opcode, payload in device.frames(piece=16 * 1024, pause=0.005):
        if opcode is None:
            pass
        elif opcode == 2:
            bytes_read += len(payload) - 16
            catch_ups += payload[16:18] == b"\x1bc"
        elif opcode == 1 and json.loads(payload)["type"] == "pong" and asked is not None:
            pongs.append(time.monotonic() - asked)
            asked = None
        if asked is None and time.monotonic() - last_ping > 0.5:
            asked = last_ping = time.monotonic()
            device.say({"type": "ping"})
        if result.get("stop"):
            break
    else:
        result["slow_closed_by_node"] = True
    result.update({
        "slow_bytes": bytes_read,
        "slow_catch_ups": catch_ups,
        "slow_pongs": len(pongs),
        "slow_pong_median_ms": round(statistics.median(pongs) * 1000, 1) if pongs else None,
        "slow_pong_max_ms": round(max(pongs) * 1000, 1) if pongs else None,
    })
    device.socket.close()


def paused_run(node, token, terminal, number, catches_up):
    """The node's resident memory before, during and after a flood that a paused device does not read."""
    fast = Device(node.port, token)
    fast.message("hello")
    attach(fast, terminal)
    paused = Device(node.port, token)
    paused.message("hello")
    attach(paused, terminal)
    time.sleep(SETTLE)
    result = {"rss_before_MiB": round(node.rss(), 1)}
    peak = process_status.Peaks(node.process.pid).start()
    marker = MARKER.format(run=number + 1000).encode()
    fast.type(terminal, FLOOD.format(run=number).encode())
    started = time.monotonic()
    read_to(fast, marker, started)
    time.sleep(max(0.0, PAUSE - (time.monotonic() - started)))
    if catches_up:
        paused.socket.settimeout(0.5)
        result["paused_caught_up"] = read_to(paused, marker, time.monotonic())
        time.sleep(SETTLE)
        result["rss_caught_up_MiB"] = round(node.rss(), 1)
    peak.stop()
    result["rss_peak_MiB"] = round(peak.rss_mib, 1)
    paused.socket.close()
    time.sleep(SETTLE)
    result["rss_gone_MiB"] = round(node.rss(), 1)
    fast.socket.close()
    return result


def read_to(device, marker, started):
    """Reads terminal output until `marker` has come; whether it came within the time limit."""
    tail = b""
    for opcode, payload in device.frames():
        if time.monotonic() - started > LIMIT:
            return False
        if opcode == 2:
            tail = (tail + payload[16:])[-64:]
            if marker in tail:
                return True
    return False


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    part = sys.argv[2] if len(sys.argv) > 2 else ""
    os.environ["SHELL"] = "/bin/sh"
    node = hostile_peers.Node(binary)
    try:
        token = node.token()
        terminal = open_shell(node.port, token)
        print("idle rss MiB:", round(node.rss(), 1), flush=True)
        for attempt in range(3 if part in ("", "slow") else 0):
            print("fast device alone:", run(node, token, terminal, False, 2 * attempt), flush=True)
            print("fast device beside a slow one:", run(node, token, terminal, True, 2 * attempt + 1), flush=True)
        for attempt in range(3 if part in ("", "paused") else 0):
            print("paused device, caught up:", paused_run(node, token, terminal, 6 + 2 * attempt, True), flush=True)
            print("paused device, gone:", paused_run(node, token, terminal, 7 + 2 * attempt, False), flush=True)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
