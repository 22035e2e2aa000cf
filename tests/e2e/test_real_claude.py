"""The node with the real `claude`, end to end and offline: the pinned claude runs in the node's pseudo terminal
against a stub of the model API, every other host it might reach goes to a trap proxy, and a paired device drives
one session through what a user does: trust the folder, prompt, answer permissions, use the terminal, interrupt,
start a sub-agent, and find the session again after the node restarts.

The cases share one node and one session (starting claude is slow on a busy machine) and run in the order they
are written; each waits until the session is idle before it starts and asserts only what it did itself."""
import asyncio
import json
import os
import signal
import subprocess

import pytest

from claudeoffline import Offline, claude_processes, command_line, the_claude_process, unavailable
from deviceview import DeviceView
from nodeproc import LIMIT, Node, pair, wait_for

pytestmark = pytest.mark.skipif(bool(reason := unavailable()), reason=f"the real claude cannot run: {reason}")

WAIT = LIMIT * 3  # seconds for anything claude does; it starts in seconds on an idle machine, far later on a busy one
RESTING = ("idle", "finished")


class Tier:
    """The module's offline claude, node and session; a restart replaces the node."""

    def __init__(self, offline):
        self.offline = offline
        self.node = None
        self.token = None
        self.session = None

    def start_node(self):
        if self.node:
            # What the node before wrote; the port read must be the new node's.
            (self.node.folder / "run.json").unlink()
        self.node = Node(self.offline.home, "--port", "0", variables=self.offline.variables())
        self.node.wait_for_port()

    def talk(self, conversation):
        """Runs conversation(view, session) as a newly connected device focused on the session."""
        async def run():
            view = await DeviceView.connect(self.node.port, self.token, WAIT)
            try:
                if self.session:
                    await view.say({"type": "focus", "session": self.session})
                    await view.until(lambda v: v.detail(self.session), "the session's detail", WAIT)
                return await conversation(view, self.session)
            finally:
                await view.close()

        return asyncio.run(run())


@pytest.fixture(scope="module")
def tier(tmp_path_factory):
    offline = Offline(tmp_path_factory.mktemp("real-claude"))
    tier = Tier(offline)
    try:
        tier.start_node()
        tier.token = pair(tier.node)
        tier.talk(lambda view, _: start_session(tier, view))
        yield tier
    finally:
        if tier.node:
            tier.node.kill()
        offline.stop()


async def start_session(tier, view):
    """Manual mode for new sessions, the project added as a workspace (which starts its first session), the
    trust dialog answered from the device, and the session ready: its status line has come."""
    await view.until(lambda v: v.state["setup"] == "ready", "claude found and logged in", WAIT)
    await view.say({"type": "node.settings.set", "settings": {"permissionMode": "manual"}})
    await view.until(lambda v: (v.settings or {}).get("permissionMode") == "manual", "manual mode set", WAIT)
    await view.say({"type": "workspace.add", "path": str(tier.offline.project)})
    workspaces = await view.until(lambda v: v.state["workspaces"], "the workspace", WAIT)
    tier.session = workspaces[0]["sessions"][0]["id"]
    await view.say({"type": "focus", "session": tier.session})
    await view.until(lambda v: (v.detail(tier.session) or {}).get("hint") == {"kind": "folderTrust"},
                     "the folder-trust hint", WAIT)
    await view.say({"type": "session.trustFolder", "session": tier.session})
    await view.until(lambda v: v.detail(tier.session).get("status"), "the session's status line", WAIT)


async def resting(view, session):
    """Waits until the session has no turn running and no request held."""
    await view.until(lambda v: v.display(session) in RESTING and not v.detail(session)["permissions"],
                     "the session at rest", WAIT)


async def prompt(view, session, text):
    await resting(view, session)
    await view.say({"type": "session.send", "session": session, "text": text})


def pseudo_terminal(process):
    return os.readlink(f"/proc/{process}/fd/0")


def terminal_size(process):
    """Rows and columns of the process's terminal, as stty reads them from the terminal itself."""
    done = subprocess.run(["stty", "-F", pseudo_terminal(process), "size"], capture_output=True, text=True,
                          timeout=LIMIT, check=True)
    return tuple(int(number) for number in done.stdout.split())


def test_a_session_runs_claude_in_a_pseudo_terminal_and_is_ready_once_the_device_trusts_the_folder(tier):
    process = the_claude_process(tier.offline.project)
    assert pseudo_terminal(process).startswith("/dev/pts/")
    arguments = command_line(process)
    assert arguments[1] == "--session-id"
    assert arguments[arguments.index("--permission-mode") + 1] == "manual"

    async def look(view, session):
        assert view.state["claudeVersion"] == "2.1.345 (Claude Code)"
        detail = view.detail(session)
        assert "hint" not in detail
        assert detail["status"]
        assert view.display(session) in RESTING

    tier.talk(look)
    claude_config = json.loads((tier.offline.home / ".claude.json").read_text())
    assert claude_config["projects"][str(tier.offline.project)]["hasTrustDialogAccepted"] is True


def answered_after(view, session, text):
    """Whether the chat shows the prompt and, after it, claude's plain answer."""
    segments = view.chat(session)
    asked = [i for i, segment in enumerate(segments) if segment["kind"] == "user" and text in segment.get("text", "")]
    return bool(asked) and any(segment["kind"] == "assistant" and "Hello from the stub model" in segment.get("text", "")
                               for segment in segments[asked[-1] + 1:])


async def converse(view, session, text):
    """Prompts for a plain answer and waits until the chat shows the prompt and the answer after it."""
    await prompt(view, session, f"{text}, SCN_TEXT")
    await view.until(lambda v: answered_after(v, session, f"{text}, SCN_TEXT"),
                     "the prompt and claude's answer in the chat", WAIT)
    await resting(view, session)


def test_a_prompt_and_its_answer_show_in_the_chat(tier):
    tier.talk(lambda view, session: converse(view, session, "Say hello"))


@pytest.mark.parametrize("decision, runs", [("allow", True), ("deny", False)])
def test_a_permission_answered_from_the_device_decides_whether_the_command_runs(tier, decision, runs):
    created = tier.offline.project / "created-by-bash.txt"
    created.unlink(missing_ok=True)

    async def converse(view, session):
        await resting(view, session)
        earlier = {tool["id"] for tool in view.tools(session)}
        await prompt(view, session, f"Make a file, SCN_BASH ({decision})")
        detail = await view.until(lambda v: v.detail(session)["permissions"] and v.detail(session),
                                  "the pending permission", WAIT)
        [request] = detail["permissions"]
        assert request["toolName"] == "Bash"
        assert request["command"] == "touch created-by-bash.txt && ls"
        await view.until(lambda v: v.display(session) == "awaitingPermission", "the session awaiting permission",
                         WAIT)
        await view.say({"type": "permission.answer", "session": session, "request": request["id"],
                        "decision": decision})

        def finished_tool(v):
            return [tool for tool in v.tools(session)
                    if tool["id"] not in earlier and tool["name"] == "Bash" and not tool["running"]]

        [tool] = await view.until(finished_tool, "the Bash tool's result in the chat", WAIT)
        await resting(view, session)
        assert tool["command"] == "touch created-by-bash.txt && ls"
        assert tool["isError"] is not runs
        if runs:
            assert "created-by-bash.txt" in tool["result"]

    tier.talk(converse)
    assert created.exists() is runs


def test_a_device_attached_to_the_terminal_sees_the_screen_types_and_resizes(tier):
    process = the_claude_process(tier.offline.project)
    size = terminal_size(process)
    typed = b"typed-by-the-device"

    async def use(view, session):
        await resting(view, session)
        await view.say({"type": "terminal.attach", "session": session})
        replay = bytes(await view.until(lambda v: v.terminals.get(session), "the terminal's replay", WAIT))
        assert b"\x1b[" in replay

        await view.type(session, typed)
        await view.until(lambda v: typed in bytes(v.terminals[session][len(replay):]), "the typed text echoed",
                         WAIT)
        await view.type(session, b"\x7f" * len(typed))

        rows, cols = size[0] - 4, size[1] - 20
        before = len(view.terminals[session])
        await view.say({"type": "terminal.resize", "session": session, "cols": cols, "rows": rows})
        await asyncio.to_thread(wait_for, lambda: terminal_size(process) == (rows, cols), "the new size", WAIT)
        await view.until(lambda v: len(v.terminals[session]) > before, "claude's redraw after the resize", WAIT)
        await view.say({"type": "terminal.resize", "session": session, "cols": size[1], "rows": size[0]})
        await asyncio.to_thread(wait_for, lambda: terminal_size(process) == size, "the first size again", WAIT)
        await view.say({"type": "terminal.detach", "session": session})

    tier.talk(use)


def test_an_interrupted_answer_leaves_the_session_idle_and_says_so_in_the_chat(tier):
    async def interrupt(view, session):
        interrupted_before = sum(segment["kind"] == "interrupted" for segment in view.chat(session))
        await prompt(view, session, "Tell a long story, SCN_SLOW")
        await view.until(lambda v: v.display(session) == "working", "the session working", WAIT)
        await asyncio.to_thread(wait_for, lambda: tier.offline.model_requests("SCN_SLOW"), "the slow answer", WAIT)
        await view.say({"type": "session.interrupt", "session": session})
        await view.until(lambda v: sum(s["kind"] == "interrupted" for s in v.chat(session)) > interrupted_before,
                         "the interruption in the chat", WAIT)
        await view.until(lambda v: v.display(session) in RESTING, "the session idle again", WAIT)

    tier.talk(interrupt)


def test_a_sub_agent_shows_among_the_sessions_agents(tier):
    async def delegate(view, session):
        await prompt(view, session, "Count the files with a helper, SCN_AGENT")
        [agent] = await view.until(
            lambda v: [a for a in v.detail(session)["agents"] if a.get("description") == "Count project files"],
            "the sub-agent in the session's detail", WAIT)
        assert agent["type"] == "general-purpose"
        # The background sub-agent's report comes back as a turn of its own.
        await view.until(lambda v: any("The background sub-agent finished" in s.get("text", "")
                                       for s in v.chat(session)), "the sub-agent's report", WAIT)
        await resting(view, session)

    tier.talk(delegate)


def test_after_the_node_restarts_the_session_resumes_with_its_chat(tier):
    tier.talk(lambda view, session: converse(view, session, "Before the restart"))
    project = tier.offline.project
    assert tier.node.stop(signal.SIGTERM) == 0
    wait_for(lambda: not claude_processes(project), "claude to end with the node", WAIT)
    tier.start_node()
    assert command_line(the_claude_process(project))[1] == "--resume"

    async def resume(view, session):
        await view.until(lambda v: answered_after(v, session, "Before the restart, SCN_TEXT"),
                         "the chat from before the restart", WAIT)
        await view.until(lambda v: v.detail(session).get("status"), "the resumed session's status line", WAIT)
        await converse(view, session, "After the restart")

    tier.talk(resume)


def test_claude_reached_the_stub_and_no_other_host(tier):
    tier.talk(lambda view, session: converse(view, session, "Last"))
    assert tier.offline.model_requests("SCN_TEXT")
    assert tier.offline.trapped() == []
