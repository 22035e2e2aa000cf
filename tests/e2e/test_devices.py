"""A paired device on the node's WebSocket, as the app talks to it: it authenticates, is greeted with hello
and the state, and sends a few messages, each answered in order."""
import asyncio
import json
import uuid

import websockets

from nodeproc import LIMIT, pair


class Device:
    def __init__(self, socket):
        self.socket = socket

    async def say(self, message):
        await self.socket.send(message if isinstance(message, (str, bytes)) else json.dumps(message))

    async def hear(self, passing_over=("net", "ports")):
        """The next message that answers the device. A directly attached device is also sent the device
        network's and the port tunnels' state from their own queues, at any moment after it authenticates;
        those are passed over unless asked for."""
        while True:
            message = json.loads(await asyncio.wait_for(self.socket.recv(), LIMIT))
            if message.get("type") not in passing_over:
                return message


def test_a_device_authenticates_and_is_answered_in_order(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = pair(node)
    listed = tmp_path / "listed"
    listed.mkdir()
    (listed / "a.txt").write_text("a")

    async def talk():
        async with websockets.connect(f"ws://127.0.0.1:{port}/ws") as socket:
            device = Device(socket)
            await device.say({"type": "ping"})
            assert (await device.hear())["type"] == "pong"
            await device.say({"type": "focus"})
            assert await device.hear() == {"type": "unauthorized", "reason": "먼저 짝지은 기기로 인증해 주세요"}
            await device.say("not json")
            assert await device.hear() == {"type": "error", "message": "알 수 없는 메시지예요"}
            await device.say({"type": "auth", "token": "x" * 43})
            assert (await device.hear())["reason"] == "등록되지 않은 기기예요. 짝짓기 코드로 다시 등록해 주세요."

            await device.say({"type": "auth", "token": token})
            hello = await device.hear()
            assert hello["type"] == "hello"
            identity = json.loads((node.folder / "node.json").read_text())
            assert hello["hello"]["nodeID"].upper() == identity["id"].upper()
            assert hello["hello"]["home"] == str(tmp_path)
            state = await device.hear()
            assert state["type"] == "state" and state["state"]["workspaces"] == []

            # Kinds this node does not know and too short a terminal frame get no answer; the ping after
            # them shows that they were read.
            await device.say({"type": "later.kind"})
            await device.say(b"\x00" * 10)
            await device.say(uuid.uuid4().bytes + b"input for no terminal")
            await device.say({"type": "files.list", "request": "r1", "path": str(listed)})
            files = await device.hear()
            assert files["type"] == "files" and files["request"] == "r1"
            assert [entry["name"] for entry in files["entries"]] == ["a.txt"]
            await device.say({"type": "ping"})
            assert (await device.hear())["type"] == "pong"

            # A folder added as a workspace is saved, then shown to the device in the new state.
            await device.say({"type": "workspace.add", "path": str(listed)})
            state = await device.hear()
            assert state["type"] == "state"
            [workspace] = state["state"]["workspaces"]
            assert workspace["name"] == "listed" and len(workspace["sessions"]) == 1
            saved = json.loads((node.folder / "workspaces.json").read_text())
            assert [entry["folderPath"] for entry in saved["workspaces"]] == [str(listed)]

            # A device stays connected until the node stops, which closes it.
            assert node.stop() == 0
            await asyncio.wait_for(socket.wait_closed(), LIMIT)

    asyncio.run(talk())


def test_a_device_that_has_not_authenticated_may_send_only_small_messages(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    async def talk():
        async with websockets.connect(f"ws://127.0.0.1:{port}/ws", max_size=None) as socket:
            await socket.send("x" * (100 * 1024))
            await asyncio.wait_for(socket.wait_closed(), LIMIT)

    asyncio.run(talk())
