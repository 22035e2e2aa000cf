"""Phones on slow links attached to a shell that prints 100 MB: one that reads slowly keeps its connection and is
sent the node's new state at once meanwhile; one that stops reading is let go after the send time limit, and the log says so."""
import asyncio
import json
import socket
import time
import uuid

import websockets

from nodeproc import LIMIT, pair, wait_for
from test_devices import Device
from test_shells import state_where

FLOOD = b"seq 1 100000000 | head -c 100000000; echo flood-$((6*7))-over\n"
MARKER = b"flood-42-over\r\n"
LET_GO = "INFO 기기 연결을 끊었어요 (폰): 보낸 것을 제한 시간 동안 하나도 받지 않았어요"


def test_a_slow_device_rides_out_a_flood_and_one_that_stops_reading_is_let_go(tmp_path, started, monkeypatch):
    monkeypatch.setenv("SHELL", "/bin/sh")
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = pair(node)

    async def device():
        # A phone's link holds little; here its system holds 64 KiB, and the device at most one message and
        # 16 KiB unread: only recv takes more.
        link = socket.socket()
        link.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        link.connect(("127.0.0.1", port))
        connection = await websockets.connect(f"ws://127.0.0.1:{port}/ws", sock=link, max_size=None, max_queue=1,
                                              read_limit=16 * 1024, ping_interval=None)
        talker = Device(connection)
        await talker.say({"type": "auth", "token": token})
        assert (await talker.hear())["type"] == "hello"
        return talker

    async def talk():
        opener = await device()
        await opener.say({"type": "shell.open"})
        state = await asyncio.wait_for(state_where(opener, lambda state: state.get("shells")), LIMIT)
        terminal = uuid.UUID(state["shells"][0]["id"])
        slow, stalled = await device(), await device()
        for attached in (slow, stalled):
            await attached.say({"type": "terminal.attach", "session": str(terminal)})
        await opener.say(terminal.bytes + FLOOD)

        # Once the flood is well under way, the node's state changes: a second shell opens.
        received, tail, changed, shown_during_flood = 0, b"", None, None
        while MARKER not in tail:
            frame = await asyncio.wait_for(slow.socket.recv(), LIMIT)
            if isinstance(frame, bytes):
                received += len(frame) - 16
                tail = (tail + frame[16:])[-64:]
                if changed is None and received > 1 << 20:
                    await opener.say({"type": "shell.open"})
                    changed = time.monotonic()
            else:
                message = json.loads(frame)
                if message["type"] == "state" and len(message["state"].get("shells", [])) == 2:
                    shown_during_flood = MARKER not in tail
                    print(f"state reached the slow device {time.monotonic() - changed:.3f} s after the change")
            await asyncio.sleep(len(frame) / 3e6)  # about 3 MB/s
        assert shown_during_flood

        # Still connected once the flood is over.
        await slow.say({"type": "ping"})
        while True:
            frame = await asyncio.wait_for(slow.socket.recv(), LIMIT)
            if isinstance(frame, str) and json.loads(frame)["type"] == "pong":
                break

        wait_for(lambda: LET_GO in node.log(), "the stalled device let go", limit=LIMIT * 2)
        assert node.log().count("기기 연결을 끊었어요") == 1
        for talker in (opener, slow, stalled):
            await talker.socket.close()

    asyncio.run(talk())
    assert node.stop() == 0
