"""Strangers holding bodies open on the routes open to everyone and WebSockets that never authenticate keep
nobody out and cost the node no thread: it awaits their bodies and first messages as it awaits heads. Honest
clients that share one address (every program on the PC, every device behind one router) are all served."""
import asyncio
import json
from pathlib import Path

import websockets

from crowd import Crowd
from nodeproc import LIMIT
from test_hostile_peers import paired_with_command_line, request_from

CROWD = [f"127.0.2.{n}" for n in range(1, 5)]
DEVICE = "127.0.0.5"
BODIES_PER_ADDRESS = 40
SOCKETS_PER_ADDRESS = 40

UPGRADE = ("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n").encode()
BODY_BEGUN = b"POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 65000\r\n\r\n{"


def crowd_openings():
    """From each address of CROWD, connections that announce a body and send its first byte, and WebSockets
    that never authenticate."""
    return [(address, sends) for address in CROWD
            for sends, count in ((BODY_BEGUN, BODIES_PER_ADDRESS), (UPGRADE, SOCKETS_PER_ADDRESS))
            for _ in range(count)]


async def authenticated(port, token, address):
    """A device's WebSocket from `address`, authenticated and past its first state."""
    device = await websockets.connect(f"ws://127.0.0.1:{port}/ws", local_addr=(address, 0), open_timeout=LIMIT,
                                      max_size=None)
    await device.send(json.dumps({"type": "auth", "token": token}))
    while json.loads(await asyncio.wait_for(device.recv(), LIMIT))["type"] != "state":
        pass
    return device


def status_of(process, field):
    """A number the system tells of the process in /proc/PID/status."""
    status = (Path("/proc") / str(process.pid) / "status").read_text()
    return int(next(line.split()[1] for line in status.splitlines() if line.startswith(f"{field}:")))


def threads_of(process):
    return status_of(process, "Threads")


def test_a_crowd_holding_bodies_and_sockets_keeps_no_device_command_or_hook_out(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    threads_before = threads_of(node.process)

    with Crowd(port, crowd_openings()):
        token = paired_with_command_line(node, port, DEVICE)

        async def device_sees_its_state():
            device = await authenticated(port, token, DEVICE)
            await device.close()

        asyncio.run(device_sees_its_state())
        for _ in range(5):
            assert request_from(DEVICE, port, "GET", "/api/info")[0] == 200
        # Answered by its head alone: this post carries no token of a running session.
        status, _ = request_from("127.0.0.1", port, "POST", "/statusline/3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                                 json.dumps({"session_id": "s"}), {"X-Vantle-Token": "none"})
        assert status == 401
        # The crowd's hundreds of connections hold no thread: the node's threads are those it had, and the few
        # that served the device, the commands and the posts and now wait a while for more work.
        assert threads_of(node.process) < threads_before + 64

    assert node.stop() == 0


def test_a_hundred_devices_on_one_address_connect_and_stay(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    secret = (node.folder / "admin.secret").read_text().strip()
    tokens = []
    for n in range(100):
        status, _, body = node.request("POST", "/api/admin/app-token", json.dumps({"name": f"탭 {n}", "app": f"test {n}"}),
                                       {"X-Vantle-Admin": secret})
        assert status == 200, body.decode()
        tokens.append(json.loads(body)["token"])

    async def connect_all():
        devices = await asyncio.gather(*(authenticated(port, token, "127.0.0.1") for token in tokens))
        await asyncio.sleep(1)
        # Each is still there: it answers a ping.
        pongs = [await device.ping() for device in devices]
        await asyncio.gather(*(asyncio.wait_for(pong, LIMIT) for pong in pongs))
        await asyncio.gather(*(device.close() for device in devices))

    asyncio.run(connect_all())
    assert node.stop() == 0
