"""A claude session from a device, end to end: the node runs the fake claude of tests/fakes in a terminal,
claude's hooks and status line reach the node, and a device types a prompt, reads the chat and answers a
permission request that claude holds open."""
import asyncio
import json

import websockets

from nodeproc import FAKE_CLAUDE, LIMIT, pair
from test_devices import Device


async def hear_until(device, condition, what):
    """The first message that meets the condition; every wait is bounded."""
    async def listen():
        while True:
            message = await device.hear()
            if condition(message):
                return message
    try:
        return await asyncio.wait_for(listen(), LIMIT)
    except asyncio.TimeoutError:
        raise AssertionError(f"no {what} within {LIMIT} s") from None


def fake_log(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def test_a_device_prompts_claude_reads_the_chat_and_answers_a_permission(tmp_path, started):
    log = tmp_path / "claude.log"
    claude = {"VANTLE_CLAUDE_PATH": str(FAKE_CLAUDE), "FAKE_CLAUDE_LOG": str(log)}
    node = started(tmp_path, "--port", "0", variables=claude)
    port = node.wait_for_port()
    token = pair(node)
    project = tmp_path / "project"
    project.mkdir()

    async def talk():
        async with websockets.connect(f"ws://127.0.0.1:{port}/ws") as socket:
            device = Device(socket)
            await device.say({"type": "auth", "token": token})
            await hear_until(device, lambda m: m["type"] == "hello", "hello")
            await device.say({"type": "workspace.add", "path": str(project)})
            state = await hear_until(
                device, lambda m: m["type"] == "state" and m["state"]["setup"] == "ready" and m["state"]["workspaces"],
                "a ready state with the workspace")
            assert state["state"]["claudeVersion"] == "2.1.345 (Claude Code)"
            assert state["state"]["account"] == "dev@example.com"
            session = state["state"]["workspaces"][0]["sessions"][0]["id"]

            # claude runs in the project with the session's hook settings; its status line reaches the node.
            await device.say({"type": "focus", "session": session})
            await hear_until(device, lambda m: m["type"] == "session" and m["detail"].get("status"),
                             "the session's status line")
            [start] = [event for event in fake_log(log) if "argv" in event]
            assert start["cwd"] == str(project)
            assert start["argv"][0] == "--session-id"
            assert start["token"]

            await device.say({"type": "session.send", "session": session, "text": "hello there"})
            await hear_until(device, lambda m: m["type"] == "chat" and "Echo: hello there" in json.dumps(m),
                             "claude's answer in the chat")

            # claude asks; the request waits for the device, whose answer claude receives.
            await device.say({"type": "session.send", "session": session, "text": "PERMISSION to touch"})
            detail = await hear_until(device, lambda m: m["type"] == "session" and m["detail"]["permissions"],
                                      "the permission request")
            [request] = detail["detail"]["permissions"]
            assert request["toolName"] == "Bash"
            await device.say({"type": "permission.answer", "session": session, "request": request["id"],
                              "decision": "allow"})
            await hear_until(device, lambda m: m["type"] == "chat" and "Permission allow" in json.dumps(m),
                             "the allowed turn's answer")
            [reply] = [event["reply"] for event in fake_log(log) if "reply" in event]
            assert json.loads(reply)["hookSpecificOutput"]["decision"] == {"behavior": "allow"}

            # A post without the run's token never reaches the node.
            status, _, _ = node.request("POST", f"/hook/{session}", json.dumps({"session_id": "x"}),
                                        {"X-Vantle-Token": "wrong"})
            assert status == 401

            await device.say({"type": "session.send", "session": session, "text": "/exit"})
            await hear_until(device, lambda m: m["type"] == "state" and any(
                s["display"].get("state") == "exited"
                for w in m["state"]["workspaces"] for s in w["sessions"]), "the session's exit")
            assert node.stop() == 0

    asyncio.run(talk())
