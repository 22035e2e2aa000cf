"""vantle-node.exe under wine, end to end: it runs on 127.0.0.1 with a data folder of the test's own inside
the wine prefix; a device pairs, authenticates on /ws, opens a shell and reads its screen; a session of the
Windows fake claude posts its hooks and the device sees its state; the node stops on its stop event.

The node runs inside `script`: under wine a pseudo console's child writes to it only when the node's own
standard handles are a console's. scripts/test-windows.sh runs this with WINEPREFIX, VANTLE_NODE_BIN (the
.exe) and VANTLE_TEST_PROGRAMS (the build's tests folder, which holds fakes/claude.exe, stop-node.exe and
powershell-stand-in.exe)."""
import asyncio
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import uuid
from collections import Counter
from pathlib import Path

import pytest

sys.path[:0] = [str(Path(__file__).resolve().parent.parent / folder) for folder in ("e2e", "windows")]
from deviceview import DeviceView  # noqa: E402
from nodeproc import NODE, pair, request, wait_for  # noqa: E402
from wineprogram import wine  # noqa: E402

PREFIX = Path(os.environ["WINEPREFIX"])
PROGRAMS = Path(os.environ["VANTLE_TEST_PROGRAMS"])
# wine starts slowly, and more so on a busy machine: the bounds only end a hung test.
LIMIT = 120


def windows_path(path):
    """The path as the node's programs see it: the prefix's drive C, else the whole Linux tree as Z:."""
    path = Path(path).resolve()
    drive = (PREFIX / "drive_c").resolve()
    if path.is_relative_to(drive):
        return "C:\\" + "\\".join(path.relative_to(drive).parts)
    return "Z:" + str(path).replace("/", "\\")


def screen_text(data):
    """The text of terminal output without its control sequences (wine's console draws each piece of text
    between cursor codes and moves over blanks, so words without spaces are what can be looked for)."""
    text = data.decode("utf-8", "replace")
    text = re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", text)
    return re.sub(r"\x1b\[[0-9;?]*[ -/]*[@-~]", "", text)


class NodeOnWine:
    """vantle-node.exe run on a console of its own (a Linux pseudo terminal held by `script`), its log read
    from what the console shows."""

    def __init__(self, folder, variables):
        self.output_path = folder / "console"
        self.output = open(self.output_path, "wb")
        node = ["env", *(f"{name}={value}" for name, value in variables.items()), "wine", NODE, "run", "--port", "0"]
        # A console wide enough for a log line, so that none is wrapped.
        command = f"stty cols 400 rows 50; exec {shlex.join(node)}"
        environment = {key: value for key, value in os.environ.items() if not key.startswith("VANTLE_")}
        self.process = subprocess.Popen(["script", "-qfec", command, "/dev/null"], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT)

    def log(self):
        return screen_text(self.output_path.read_bytes())

    def wait_for_port(self, data):
        def started():
            if self.process.poll() is not None:
                raise AssertionError(f"node ended with {self.process.returncode}: {self.log()}")
            try:
                return json.loads((data / "run.json").read_text())["port"]
            except (OSError, ValueError):
                return None

        self.port = wait_for(started, "run.json", LIMIT)
        return self.port

    def request(self, method, path, body=None, headers=None):
        return request(self.port, method, path, body, headers)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()


@pytest.fixture
def folder():
    """A folder of the test's own on the prefix's drive C, as a user's would be."""
    made = Path(tempfile.mkdtemp(prefix="vantle-smoke-", dir=PREFIX / "drive_c"))
    yield made
    shutil.rmtree(made, ignore_errors=True)


@pytest.fixture
def powershell_stand_in():
    """The tests' stand-in at Windows PowerShell's place in the prefix for the test's run, wine's own file put
    back after: wine's powershell.exe ends at once, and a copy of cmd.exe there would load it all the same
    (wine's system files are placeholders for the builtin named like them)."""
    place = PREFIX / "drive_c" / "windows" / "system32" / "WindowsPowerShell" / "v1.0" / "powershell.exe"
    wines = place.read_bytes()
    shutil.copyfile(PROGRAMS / "powershell-stand-in.exe", place)
    try:
        yield
    finally:
        place.write_bytes(wines)


def running_programs():
    """How many of each program run in the prefix, as wine's debugger lists them."""
    listing = wine("winedbg", "--command", "info proc").stdout
    return Counter(re.findall(r"'([^']+)'", listing))


def test_a_device_uses_a_shell_and_claude_on_the_node_and_the_node_stops_on_its_event(folder, powershell_stand_in):
    data = folder / "data"
    project = folder / "project"
    project.mkdir()
    # Whatever ran before the node is not the node's.
    before = running_programs()
    node = NodeOnWine(folder, {
        "VANTLE_NODE_DIR": windows_path(data),
        "VANTLE_CLAUDE_PATH": windows_path(PROGRAMS / "fakes" / "claude.exe"),
    })
    try:
        port = node.wait_for_port(data)
        token = pair(node)
        asyncio.run(use_the_node(port, token, windows_path(project)))

        stopper = wine(str(PROGRAMS / "stop-node.exe"))
        assert stopper.returncode == 0, stopper
        assert node.process.wait(timeout=LIMIT) == 0, node.log()
        # The shell left open ends with the node (wine ends a job's processes a moment after its last handle
        # closes). claude is not counted: wine lists a process that a job ended while it was starting
        # (a usage probe, at times) as running on, though it says it has ended when a debugger attaches.
        shell = ("powershell.exe", "cmd.exe")  # the stand-in and the cmd it runs
        wait_for(lambda: all(running_programs()[name] <= before[name] for name in ("vantle-node.exe", *shell)),
                 "the node and its shell to end", LIMIT)
    finally:
        node.end()
        # Shown when the test fails.
        print("the node's console:\n" + node.log())


async def use_the_node(port, token, project):
    device = await DeviceView.connect(port, token, LIMIT)
    try:
        await use_a_shell(device)
        await use_claude(device, project)
        await device.say({"type": "shell.open"})
        await device.until(lambda view: view.state.get("shells"), "a shell left open", LIMIT)
    finally:
        await device.close()


async def use_a_shell(device):
    await device.say({"type": "shell.open"})
    [shell] = await device.until(lambda view: view.state.get("shells"), "a shell", LIMIT)
    assert shell["title"] == "PowerShell"
    session = shell["id"]
    await device.say({"type": "terminal.attach", "session": session})
    # What cmd prints differs from what is typed, so the echo of the keys does not count.
    await device.socket.send(uuid.UUID(session).bytes + b"echo shell-%OS%\r")
    await device.until(lambda view: "shell-Windows_NT" in screen_text(view.terminals.get(session, b"")),
                       "cmd's answer on the shell's screen", LIMIT)
    await device.say({"type": "shell.close", "id": session})
    await device.until(lambda view: not view.state.get("shells"), "the shell closed", LIMIT)


async def use_claude(device, project):
    await device.say({"type": "workspace.add", "path": project})
    await device.until(lambda view: view.state["setup"] == "ready" and view.state["workspaces"],
                       "claude found ready and the workspace", LIMIT)
    assert device.state["claudeVersion"] == "2.1.345 (Claude Code)"
    [session] = device.state["workspaces"][0]["sessions"]
    session = session["id"]

    # The prompt is typed into claude's console; claude's hooks carry the turn back to the node.
    await device.say({"type": "focus", "session": session})
    # claude takes input once it has reported its first status line.
    await device.until(lambda view: (view.detail(session) or {}).get("status"), "claude's status line", LIMIT)
    await device.say({"type": "session.send", "session": session, "text": "hello-from-a-device"})
    await device.until(lambda view: (view.session(session) or {}).get("lastMessage") == "Echo: hello-from-a-device",
                       "claude's answer as the session's last message", LIMIT)
    assert device.display(session) in ("finished", "idle")

    await device.say({"type": "session.send", "session": session, "text": "/exit"})
    await device.until(lambda view: view.display(session) == "exited", "the session's end", LIMIT)
