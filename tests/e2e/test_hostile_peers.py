"""A peer that floods the node with connections that never send a request keeps nobody else out: while it
holds a thousand of them, and opens new ones as the node closes its old ones, a device on another address
pairs, authenticates and receives its state, the command line gets a pairing code, and a status-line post
from this PC is answered."""
import asyncio
import http.client
import json
import resource

import pytest
import websockets

from crowd import Crowd
from nodeproc import LIMIT

FLOODER = "127.0.0.9"
DEVICE = "127.0.0.5"
HELD = 1000


def paired_with_command_line(node, port, address):
    """A device's token, paired from `address` with a code that `vantle-node pair` printed."""
    done = node.command("pair", "--port", str(port))
    assert done.returncode == 0, done.stderr.decode()
    code = done.stdout.decode().removeprefix("짝짓기 코드: ").removesuffix(" (5분 동안 한 번)\n")
    status, body = request_from(address, port, "POST", "/api/pair", json.dumps({"code": code, "name": "폰"}))
    assert status == 200, body.decode()
    return json.loads(body)["token"]


def request_from(address, port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=LIMIT, source_address=(address, 0))
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    answer = (response.status, response.read())
    connection.close()
    return answer


@pytest.fixture
def descriptors():
    """Room in this process for the flood's descriptors."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    needed = HELD + 512
    if hard != resource.RLIM_INFINITY and hard < needed:
        pytest.skip(f"the flood needs {needed} descriptors, this process may have {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, needed), hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def test_a_flood_of_idle_connections_keeps_nobody_out(tmp_path, started, descriptors):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    # Connections from FLOODER that send nothing, kept at HELD open.
    with Crowd(port, [(FLOODER, b"")] * HELD) as flood:
        token = paired_with_command_line(node, port, DEVICE)

        async def authenticate():
            async with websockets.connect(f"ws://127.0.0.1:{port}/ws", local_addr=(DEVICE, 0),
                                          open_timeout=LIMIT) as device:
                await device.send(json.dumps({"type": "auth", "token": token}))
                seen = []
                while "state" not in seen:
                    seen.append(json.loads(await asyncio.wait_for(device.recv(), LIMIT))["type"])
                return seen

        assert asyncio.run(authenticate())[0] == "hello"

        # Answered by its head alone: this post carries no token of a running session.
        status, _ = request_from("127.0.0.1", port, "POST", "/statusline/3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                                 json.dumps({"session_id": "s"}), {"X-Vantle-Token": "none"})
        assert status == 401
        assert flood.opened >= HELD

    # Once the flood is gone the node still answers at once.
    assert request_from(DEVICE, port, "GET", "/api/info")[0] == 200
    assert node.stop() == 0
