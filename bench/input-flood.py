#!/usr/bin/python3
"""How long a paired device takes to write terminal inputs of 16 MiB (the largest message) to a shell, when
it reads its socket as it writes and when it never reads it.

    bench/input-flood.py [NODE_BINARY [ROUNDS]]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as hostile-peers.py
starts it, with a machine shell (/bin/sh) put in `stty -icanon; cat`, so that every input comes back twice as
output the device is sent. Each round a fresh device attaches and writes 20 inputs, each frame masked once
beforehand so that only the writing is timed; rounds alternate between a device that never reads and one that
reads all it is sent. Everything stays on 127.0.0.1; each write gives up after 60 s.
"""
import importlib.util
import os
import select
import struct
import sys
import threading
import time
from pathlib import Path

source = importlib.util.spec_from_file_location("slow_device", Path(__file__).with_name("slow-device.py"))
slow_device = importlib.util.module_from_spec(source)
source.loader.exec_module(slow_device)

INPUTS = 20
INPUT_BYTES = (16 << 20) - 16  # with the terminal's 16-byte id, the largest message a device may send


def masked_frame(payload):
    mask = os.urandom(4)
    key = int.from_bytes(mask * (len(payload) // 4 + 1), "big") >> (8 * (4 - len(payload) % 4))
    return (struct.pack("!BBQ", 0x82, 0x80 | 127, len(payload)) + mask +
            (int.from_bytes(payload, "big") ^ key).to_bytes(len(payload), "big"))


def drain(device, stop):
    while not stop.is_set():
        try:
            if select.select([device.socket], [], [], 0.2)[0] and not device.socket.recv(1 << 20):
                return
        except OSError:
            return


def round_(node, token, terminal, frame, reads):
    device = slow_device.Device(node.port, token)
    device.message("hello")
    slow_device.attach(device, terminal)
    stop = threading.Event()
    reader = threading.Thread(target=drain, args=(device, stop)) if reads else None
    device.socket.settimeout(60)
    if reader:
        reader.start()
    times, ended = [], None
    started = time.monotonic()
    for _ in range(INPUTS):
        began = time.monotonic()
        try:
            device.socket.sendall(frame)
        except OSError as error:
            ended = type(error).__name__
            break
        times.append(time.monotonic() - began)
    total = time.monotonic() - started
    stop.set()
    if reader:
        reader.join()
    device.close()
    return {"device": "reads" if reads else "never reads", "inputs_written": len(times),
            "seconds": round(total, 2), "slowest_write_s": round(max(times), 2) if times else None,
            "ended_by": ended, "rss_MiB": round(node.rss(), 1)}


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    os.environ["SHELL"] = "/bin/sh"
    node = slow_device.hostile_peers.Node(binary)
    try:
        token = node.token()
        terminal = slow_device.open_shell(node.port, token)
        setup = slow_device.Device(node.port, token)
        setup.message("hello")
        slow_device.attach(setup, terminal)
        setup.type(terminal, b"stty -icanon; cat\n")
        time.sleep(1)
        setup.close()
        frame = masked_frame(terminal.bytes + b"x" * INPUT_BYTES)
        for number in range(rounds):
            print(round_(node, token, terminal, frame, reads=number % 2 == 1), flush=True)
            time.sleep(1)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
