"""A paired device's view of a node: it keeps the last state, each session's detail, chat (deltas applied as a
device applies them) and terminal bytes from every message it is sent, so that a test waits on a condition of
what a device would show rather than on one message."""
import asyncio
import base64
import json
import time
import uuid

import websockets


class DeviceView:
    def __init__(self, socket):
        self.socket = socket
        self.state = None
        self.details = {}
        self.chats = {}
        self.terminals = {}
        self.settings = None

    @classmethod
    async def connect(cls, port, token, limit):
        socket = await websockets.connect(f"ws://127.0.0.1:{port}/ws", max_size=None)
        view = cls(socket)
        await view.say({"type": "auth", "token": token})
        await view.until(lambda v: v.state is not None, "the state after authenticating", limit)
        return view

    async def close(self):
        await self.socket.close()

    async def say(self, message):
        await self.socket.send(json.dumps(message))

    async def type(self, session, data):
        await self.say({"type": "terminal.input", "session": session, "data": base64.b64encode(data).decode()})

    def take(self, frame):
        if isinstance(frame, bytes):
            session = str(uuid.UUID(bytes=frame[:16])).upper()
            self.terminals.setdefault(session, bytearray()).extend(frame[16:])
            return
        message = json.loads(frame)
        kind = message["type"]
        if kind == "state":
            self.state = message["state"]
        elif kind == "session":
            self.details[message["detail"]["id"]] = message["detail"]
        elif kind == "chat":
            held = self.chats.get(message["session"], [])
            start = min(max(message["from"], 0), len(held))
            self.chats[message["session"]] = (held[:start] + message["segments"])[:max(message["total"], 0)]
        elif kind == "nodeSettings":
            self.settings = message["settings"]

    async def until(self, condition, what, limit):
        """The first true value of condition(self), taking messages as they come, within limit seconds."""
        deadline = time.monotonic() + limit
        while not (value := condition(self)):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"no {what} within {limit} s")
            try:
                self.take(await asyncio.wait_for(self.socket.recv(), remaining))
            except asyncio.TimeoutError:
                continue
        return value

    # What the view shows of one session.

    def session(self, session):
        for workspace in (self.state or {}).get("workspaces", []):
            for shown in workspace["sessions"]:
                if shown["id"] == session:
                    return shown
        return None

    def display(self, session):
        shown = self.session(session)
        return shown["display"]["state"] if shown else None

    def chat(self, session):
        return self.chats.get(session, [])

    def tools(self, session):
        return [tool for segment in self.chat(session) for tool in segment.get("tools", [])]

    def detail(self, session):
        return self.details.get(session)
