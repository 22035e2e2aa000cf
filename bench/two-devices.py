#!/usr/bin/python3
"""Every byte of a flood to two devices that read at full speed: a machine shell prints 100 MB (`seq 1 100000000 |
head -c 100000000`, 114 MB on the terminal) to one device alone and to two devices attached to the same shell,
each reading as fast as it can on a thread of its own. Each run says whether every device got the flood's bytes
exactly (compared with what the child wrote, as the terminal turns it into lines: CR LF), with no catch-up
(a reset in place of output), the rate of the slowest device and the node's processor time for the run.

    bench/two-devices.py [--runs N] [NODE_BINARY]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as hostile-peers.py
starts it. Everything stays on 127.0.0.1 and each run ends within two minutes.
"""
import hashlib
import importlib.util
import os
import statistics
import sys
import threading
import time
from pathlib import Path

source = importlib.util.spec_from_file_location("slow_device", Path(__file__).with_name("slow-device.py"))
slow_device = importlib.util.module_from_spec(source)
source.loader.exec_module(slow_device)
hostile_peers = slow_device.hostile_peers

FLOOD = slow_device.FLOOD
MARKER = slow_device.MARKER
LIMIT = slow_device.LIMIT
FLOOD_BYTES = 100_000_000


def expected_flood():
    """The SHA-256 and length of the flood as the terminal hands it on: the numbers' lines with CR LF."""
    digest, length, written, number = hashlib.sha256(), 0, 0, 1
    while written < FLOOD_BYTES:
        block = "".join(f"{n}\n" for n in range(number, number + 100_000)).encode()
        number += 100_000
        block = block[:FLOOD_BYTES - written]
        written += len(block)
        block = block.replace(b"\n", b"\r\n")
        digest.update(block)
        length += len(block)
    return digest.hexdigest(), length


def node_cpu_seconds(node):
    fields = Path(f"/proc/{node.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_flood(device, marker, result):
    """Keeps the bytes between the flood's first line and the marker's line, and counts catch-ups."""
    stream, catch_ups, started = bytearray(), 0, time.monotonic()
    for opcode, payload in device.frames():
        if opcode != 2:
            continue
        catch_ups += payload[16:18] == b"\x1bc"
        stream += payload[16:]
        if marker in stream[-256:] or time.monotonic() - started > LIMIT:
            break
    result["seconds_to_marker"] = time.monotonic()
    first = stream.find(b"\r\n1\r\n2\r\n3\r\n") + 2
    last = stream.rfind(b"flood-")
    flood = bytes(stream[first:last])
    result.update({"bytes": len(flood), "sha256": hashlib.sha256(flood).hexdigest(), "catch_ups": catch_ups})
    device.socket.close()


def run(node, token, terminal, devices, number, expected):
    readers = []
    for _ in range(devices):
        device = slow_device.Device(node.port, token)
        device.message("hello")
        slow_device.attach(device, terminal)
        readers.append(device)
    time.sleep(1)
    marker = MARKER.format(run=number + 1000).encode()
    results = [{} for _ in readers]
    threads = [threading.Thread(target=read_flood, args=(device, marker, result))
               for device, result in zip(readers, results)]
    cpu = node_cpu_seconds(node)
    started = time.monotonic()
    readers[0].type(terminal, FLOOD.format(run=number).encode())
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(LIMIT + 10)
    seconds = max(result["seconds_to_marker"] for result in results) - started
    cpu = node_cpu_seconds(node) - cpu
    whole = all((result["sha256"], result["bytes"]) == expected and result["catch_ups"] == 0 for result in results)
    return {"devices": devices, "every_byte_to_each": whole, "MB_per_s": round(expected[1] / seconds / 1e6, 1),
            "node_cpu_s": round(cpu, 2), "catch_ups": [result["catch_ups"] for result in results],
            "bytes": [result["bytes"] for result in results]}


def main():
    arguments = sys.argv[1:]
    runs = 10
    if arguments[:1] == ["--runs"]:
        runs, arguments = int(arguments[1]), arguments[2:]
    binary = arguments[0] if arguments else "build/release/vantle_node/vantle-node"
    os.environ["SHELL"] = "/bin/sh"
    expected = expected_flood()
    node = hostile_peers.Node(binary)
    try:
        token = node.token()
        terminal = slow_device.open_shell(node.port, token)
        summary = {1: [], 2: []}
        for attempt in range(runs):
            for devices in (1, 2):
                result = run(node, token, terminal, devices, 2 * attempt + devices - 1, expected)
                summary[devices].append(result)
                print(result, flush=True)
        for devices, results in summary.items():
            print(f"{devices} device(s): every byte in {sum(r['every_byte_to_each'] for r in results)} of "
                  f"{len(results)} runs; MB/s median {statistics.median(r['MB_per_s'] for r in results)}, "
                  f"node CPU s median {statistics.median(r['node_cpu_s'] for r in results)}", flush=True)
    finally:
        node.stop()


if __name__ == "__main__":
    main()
