#!/usr/bin/python3
"""What a tab that reconnects in a loop past its token's share costs the node: the node's processor time for
each WebSocket of the token that authenticates once the token holds its 64 places, and, to compare, for each
GET /api/info and for each WebSocket of another token that authenticates and leaves at once.

    bench/refused-tabs.py [NODE_BINARY [COUNT]]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node), started as
hostile-peers.py starts it. 64 WebSockets of one token authenticate and stay; then COUNT (default 1,000) more
of that token, one after another, each send their auth and read until the node closes them. Everything stays
on 127.0.0.1 and each run is bounded by COUNT.
"""
import importlib.util
import json
import sys
import time
from pathlib import Path

import process_status
from device_socket import DeviceSocket

source = importlib.util.spec_from_file_location("hostile_peers", Path(__file__).with_name("hostile-peers.py"))
hostile_peers = importlib.util.module_from_spec(source)
source.loader.exec_module(hostile_peers)

SHARE = 64
LIMIT = 30


def heard_until_closed(device):
    """The types of the text messages the node sent until it closed the connection."""
    heard = []
    while True:
        while (frame := device.frame()) is not None:
            if frame[0] == 0x1:
                heard.append(json.loads(frame[1])["type"])
        if not device.read(65536):
            return heard


def authenticated(port, token):
    device = DeviceSocket(port, LIMIT)
    device.say({"type": "auth", "token": token})
    while (frame := device.frame()) is None or frame[0] != 0x1 or json.loads(frame[1])["type"] != "state":
        if frame is None and not device.read(65536):
            raise SystemExit("node: closed before the state")
    return device


def measured(node, count, one):
    """Processor microseconds of the node, and wall microseconds, for each of `count` runs of `one`."""
    pid = node.process.pid
    processor, wall = process_status.processor_seconds(pid), time.monotonic()
    for _ in range(count):
        one()
    return ((process_status.processor_seconds(pid) - processor) / count * 1e6,
            (time.monotonic() - wall) / count * 1e6)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/vantle_node/vantle-node"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    node = hostile_peers.Node(binary)
    try:
        token, other = node.token(), node.token()
        tabs = [authenticated(node.port, token) for _ in range(SHARE)]

        def refused():
            device = DeviceSocket(node.port, LIMIT)
            device.say({"type": "auth", "token": token})
            heard = heard_until_closed(device)
            device.close()
            assert "error" in heard, heard

        def info():
            assert node.request("GET", "/api/info", source="127.0.0.1")[0] == 200

        def another_token():
            authenticated(node.port, other).close()

        for name, one in (("refused tab of a token that holds its share", refused), ("GET /api/info", info),
                          ("another token's tab, authenticated and gone", another_token)):
            processor, wall = measured(node, count, one)
            print(f"{name}: {processor:.0f} µs of the node's processor time, {wall:.0f} µs of wall time each")
        for tab in tabs:
            tab.close()
    finally:
        node.stop()


if __name__ == "__main__":
    main()
