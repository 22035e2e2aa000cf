"""A device opens a shell on the machine, types into it, reads its output as terminal frames and closes it."""
import asyncio
import json
import uuid

import websockets

from nodeproc import LIMIT, pair
from test_devices import Device


async def state_where(device, condition):
    """The first state the node sends that meets the condition; other messages and terminal frames are passed over."""
    while True:
        frame = await device.socket.recv()
        if isinstance(frame, bytes):
            continue  # the shell's output
        message = json.loads(frame)
        if message["type"] == "state" and condition(message["state"]):
            return message["state"]


def test_a_device_types_into_a_machine_shell_and_closes_it(tmp_path, started, monkeypatch):
    monkeypatch.setenv("SHELL", "/bin/bash")
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = pair(node)

    async def talk():
        async with websockets.connect(f"ws://127.0.0.1:{port}/ws") as socket:
            device = Device(socket)
            await device.say({"type": "auth", "token": token})
            assert (await device.hear())["type"] == "hello"

            await device.say({"type": "shell.open"})
            state = await asyncio.wait_for(state_where(device, lambda state: state.get("shells")), LIMIT)
            [shell] = state["shells"]
            assert shell["title"] == "bash"
            terminal = uuid.UUID(shell["id"])

            await device.say({"type": "terminal.attach", "session": shell["id"]})
            await device.say(terminal.bytes + b"echo shell-$((6*7))-done\n")

            async def output_shows(text):
                seen = b""
                while text not in seen:
                    frame = await socket.recv()
                    if isinstance(frame, bytes) and frame[:16] == terminal.bytes:
                        seen += frame[16:]
                return seen

            await asyncio.wait_for(output_shows(b"shell-42-done"), LIMIT)

            await device.say({"type": "shell.close", "id": shell["id"]})
            await asyncio.wait_for(state_where(device, lambda state: "shells" not in state), LIMIT)

    asyncio.run(talk())
    assert node.stop() == 0
