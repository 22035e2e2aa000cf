"""vantle-node.exe under wine, end to end, as a Korean user runs it: every wine program runs as the account
"연구원", so the home and the folders the node finds from it (its data and state folders, claude.exe in
%USERPROFILE%\\.local\\bin) are under a Korean account's name, and every folder it is given (a workspace, a
--root, a folder on PATH, the folder the package is unpacked into) has a Korean name too. A node runs on
127.0.0.1 in its default data folder with claude.exe found in a PATH folder; a device pairs, authenticates on
/ws, opens a shell and reads its screen, adds the workspace and talks to a session of the Windows fake claude
in Korean, sees the node renamed in Korean and lists the --root without its hidden file; `pair` and a failure
read on a console are Korean; a Korean password typed on a console, or piped in, is what `screen setup`
stores; the node stops on its stop event. Then the folder that scripts/package-windows.sh packs is unpacked
into a Korean folder of the account's downloads, and `install` there starts a node that finds claude.exe in
%USERPROFILE%\\.local\\bin and serves the web folder beside it, which `uninstall` stops. No log has a line of
a level other than INFO and ERROR.

The node runs inside `script`: under wine a pseudo console's child writes to it only when the node's own
standard handles are a console's. The cases share one node, in the order they stand, the last stopping it:
each wine process starts slowly. scripts/test-windows.sh runs this with WINEPREFIX, VANTLE_NODE_BIN (the
.exe), VANTLE_TEST_PROGRAMS (the build's tests folder, which holds fakes/claude.exe, stop-node.exe and
powershell-stand-in.exe) and VANTLE_PACKAGE (the zip, with a web folder)."""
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
import zipfile
from collections import Counter
from pathlib import Path

import pytest

sys.path[:0] = [str(Path(__file__).resolve().parent.parent / folder) for folder in ("e2e", "windows")]
from deviceview import DeviceView  # noqa: E402
from failurereport import file_text, show_on_failure  # noqa: E402
from nodeproc import NODE, pair, request, wait_for  # noqa: E402
from wineprogram import wine  # noqa: E402

PREFIX = Path(os.environ["WINEPREFIX"])
PROGRAMS = Path(os.environ["VANTLE_TEST_PROGRAMS"])
FAKE_CLAUDE = PROGRAMS / "fakes" / "claude.exe"
# wine starts slowly, and more so on a busy machine: the bounds only end a hung test.
LIMIT = 120
# The account every wine program of the smoke runs as, and its home: wine names the account after USER and
# sets USERPROFILE, APPDATA and LOCALAPPDATA to that home, which it makes in the prefix when it is missing.
ACCOUNT = "연구원"
PROFILE = PREFIX / "drive_c" / "users" / ACCOUNT
NODE_NAME = "연구실-PC"
PROMPT = "안녕하세요-세계"
# A log line's level comes after its time (a console's screen may have lost the space between them).
LEVEL = re.compile(r"\d\d:\d\d:\d\dZ\s*([A-Z]+)")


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


def levels_of(log):
    """The levels of the log's lines; the log has two."""
    levels = set(LEVEL.findall(log))
    assert levels, log
    return levels


def without_spaces(text):
    """Text of a console's screen, on which wine draws a blank as a move of the cursor."""
    return re.sub(r"\s", "", text)


def on_a_console(arguments, variables, folder, answer=None):
    """What a program run under wine on a console of its own (a Linux pseudo terminal held by `script`)
    shows there, as text, and its exit code. `answer`, a prompt and a line, is the line typed on the console
    once it shows the prompt, ended by the Enter key (a CR)."""
    command = ["env", *(f"{name}={value}" for name, value in variables.items()), "wine", *arguments]
    # The terminal keeps a CR as it is: wine's console may take the terminal over only when the program
    # reads, and until then the terminal's own line discipline would make it a line feed.
    shell = f"stty cols 400 rows 50 -icrnl; exec {shlex.join(command)}"
    shown = folder / f"console-{uuid.uuid4()}"

    def screen():
        return screen_text(shown.read_bytes())

    with open(shown, "wb") as output:
        keys = subprocess.PIPE if answer else subprocess.DEVNULL
        console = subprocess.Popen(["script", "-qfec", shell, "/dev/null"], stdin=keys, stdout=output,
                                   stderr=subprocess.STDOUT)
        try:
            if answer:
                prompt, line = answer
                wait_for(lambda: prompt in without_spaces(screen()), f"the prompt {prompt}", LIMIT)
                console.stdin.write(f"{line}\r".encode())
                console.stdin.flush()
            code = console.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{arguments} did not end: {screen()}") from None
        finally:
            console.kill()
            console.wait()
            if console.stdin:
                console.stdin.close()
    return screen(), code


class NodeOnWine:
    """vantle-node.exe run on a console of its own, its log read from what the console shows."""

    def __init__(self, folder, variables, *arguments):
        self.output_path = folder / "console"
        self.output = open(self.output_path, "wb")
        node = ["env", *(f"{name}={value}" for name, value in variables.items()), "wine", NODE, "run", "--port", "0",
                *arguments]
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


class Device(DeviceView):
    """A device's view that also keeps the node's hello and its answers to file listings."""

    def __init__(self, socket):
        super().__init__(socket)
        self.hello = None
        self.listings = {}

    def take(self, frame):
        super().take(frame)
        if isinstance(frame, bytes):
            return
        message = json.loads(frame)
        if message["type"] == "hello":
            self.hello = message["hello"]
        elif message["type"] == "files":
            self.listings[message["request"]] = message


@pytest.fixture(scope="module", autouse=True)
def korean_account():
    """A wine session of the smoke's own, in which every program runs as the Korean account, from a home as
    fresh as a new user's: wine fixes a session's account, after USER, when its first program starts, and
    makes the account's home then. The session ends at the end with every process of it. (TEMP stays the
    folder that the prefix's registry names, in the home of the account that made the prefix.)"""
    shutil.rmtree(PROFILE, ignore_errors=True)
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("USER", ACCOUNT)
        server = subprocess.Popen(["wineserver", "-f", "-p"])
        try:
            # The first program starts wine's own services, which keep its outputs for the session's life: they
            # go to a file, which says what went wrong if the session is not the account's.
            with tempfile.TemporaryFile() as output:
                started = subprocess.run(["wine", "cmd.exe", "/c", "exit"], timeout=LIMIT, stdin=subprocess.DEVNULL,
                                         stdout=output, stderr=output)
                output.seek(0)
                said = output.read().decode("utf-8", "replace")
            # A server of the prefix that was up already makes this one end at once.
            assert server.poll() is None, f"the prefix's wine server was up already: {said}"
            assert PROFILE.is_dir(), f"wine made no home for the account (cmd ended with {started.returncode}): {said}"
            yield
        finally:
            subprocess.run(["wineserver", "-k"], timeout=LIMIT)
            server.wait(timeout=LIMIT)
    shutil.rmtree(PROFILE, ignore_errors=True)


class KoreanFolders:
    """Folders with Korean names, as a Korean user's would be: on the prefix's drive C a workspace, a --root,
    a folder on PATH and the installed node's data; in the account's home the node's data folder by default
    (%APPDATA%\\Vantle Node) and the folder the package is unpacked into."""

    def __init__(self):
        self.top = Path(tempfile.mkdtemp(prefix="자료-", dir=PREFIX / "drive_c"))
        self.data = PROFILE / "AppData" / "Roaming" / "Vantle Node"
        self.workspace = self.top / "작업"
        self.root = self.top / "공유"
        self.tools = self.top / "도구"
        self.app = PROFILE / "Downloads" / "앱"
        self.installed_data = self.top / "설치-데이터"
        for folder in (self.workspace, self.root, self.tools):
            folder.mkdir()

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


@pytest.fixture(scope="module")
def folders():
    made = KoreanFolders()
    yield made
    made.remove()


@pytest.fixture(scope="module")
def powershell_stand_in():
    """The tests' stand-in at Windows PowerShell's place in the prefix for the node's run, wine's own file put
    back after: wine's powershell.exe ends at once, and a copy of cmd.exe there would load it all the same
    (wine's system files are placeholders for the builtin named like them)."""
    place = PREFIX / "drive_c" / "windows" / "system32" / "WindowsPowerShell" / "v1.0" / "powershell.exe"
    wines = place.read_bytes()
    shutil.copyfile(PROGRAMS / "powershell-stand-in.exe", place)
    try:
        yield
    finally:
        place.write_bytes(wines)


class RunningNode:
    """The node the cases share, with a paired device's token. What it showed on its console and what its
    claude logged are shown when a case fails."""

    def __init__(self, folders, request):
        self.folders = folders
        # Nothing names the data folder: the node and its commands find the default in the account's home.
        self.variables = {}
        # claude.exe where a user's PATH leads (wine puts WINEPATH before the system's own folders), and
        # nowhere else: neither VANTLE_CLAUDE_PATH nor the home's .local\bin.
        shutil.copyfile(FAKE_CLAUDE, folders.tools / "claude.exe")
        self.claude_log = folders.top / "claude.log"
        self.before = running_programs()
        self.process = NodeOnWine(folders.top, {**self.variables, "WINEPATH": windows_path(folders.tools),
                                                "FAKE_CLAUDE_LOG": windows_path(self.claude_log)},
                                  "--root", windows_path(folders.root))
        show_on_failure(request, "the node's console", self.process.log)
        show_on_failure(request, "what its claude logged", lambda: file_text(self.claude_log))
        self.port = self.process.wait_for_port(folders.data)
        self.token = pair(self.process)

    def command(self, *arguments):
        """A command of the executable run beside the node, its outputs read from files."""
        return wine(NODE, *arguments, environment=dict(os.environ, WINEDEBUG="-all", **self.variables))

    def device(self):
        return Device.connect(self.port, self.token, LIMIT)


@pytest.fixture(scope="module")
def node(folders, powershell_stand_in, request):
    assert not (PROFILE / ".local" / "bin" / "claude.exe").exists()
    started = RunningNode(folders, request)
    try:
        yield started
    finally:
        started.process.end()


def running_programs():
    """How many of each program run in the prefix, as wine's debugger lists them."""
    listing = wine("winedbg", "--command", "info proc").stdout
    return Counter(re.findall(r"'([^']+)'", listing))


def test_a_device_uses_a_shell(node):
    async def use():
        device = await node.device()
        try:
            await use_a_shell(device)
        finally:
            await device.close()

    asyncio.run(use())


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


def test_claude_found_on_path_answers_a_korean_prompt_in_a_korean_workspace(node):
    async def use():
        device = await node.device()
        try:
            await use_claude(device, windows_path(node.folders.workspace))
            assert await claude_found(device) == windows_path(node.folders.tools / "claude.exe")
        finally:
            await device.close()

    asyncio.run(use())


async def claude_found(device):
    """The claude executable the node located, as its settings show it to the device."""
    await device.say({"type": "node.settings.get"})
    settings = await device.until(lambda view: view.settings, "the node's settings", LIMIT)
    return settings.get("resolvedClaudePath")


async def use_claude(device, workspace):
    await device.say({"type": "workspace.add", "path": workspace})
    await device.until(lambda view: view.state["setup"] == "ready" and view.state["workspaces"],
                       "claude found ready and the workspace", LIMIT)
    assert device.state["claudeVersion"] == "2.1.345 (Claude Code)"
    [shown] = device.state["workspaces"]
    assert shown["name"] == Path(workspace.replace("\\", "/")).name
    [session] = shown["sessions"]
    session = session["id"]

    # The prompt is typed into claude's console; claude's hooks carry the turn back to the node.
    await device.say({"type": "focus", "session": session})
    # claude takes input once it has reported its first status line.
    await device.until(lambda view: (view.detail(session) or {}).get("status"), "claude's status line", LIMIT)
    await device.say({"type": "session.send", "session": session, "text": PROMPT})
    await device.until(lambda view: (view.session(session) or {}).get("lastMessage") == f"Echo: {PROMPT}",
                       "claude's answer as the session's last message", LIMIT)
    assert device.display(session) in ("finished", "idle")
    # The turn as the device's chat shows it, read from the transcript whose path claude's hooks carry.
    turn = [("user", PROMPT), ("assistant", f"Echo: {PROMPT}")]
    await device.until(lambda view: [(shown["kind"], shown.get("text")) for shown in view.chat(session)] == turn,
                       "the Korean prompt and answer in the chat", LIMIT)

    await device.say({"type": "session.send", "session": session, "text": "/exit"})
    await device.until(lambda view: view.display(session) == "exited", "the session's end", LIMIT)


def test_a_korean_name_given_on_the_command_line_reaches_the_device(node):
    renamed = node.command("rename", NODE_NAME)
    assert renamed.returncode == 0, renamed

    async def see():
        device = await node.device()
        try:
            await device.until(lambda view: view.state["nodeName"] == NODE_NAME, "the new name", LIMIT)
        finally:
            await device.close()

    asyncio.run(see())


def test_the_root_is_offered_and_its_hidden_file_is_not_listed(node):
    root = windows_path(node.folders.root)
    (node.folders.root / "보이는 파일.txt").write_text("보여요")
    (node.folders.root / "숨긴 파일.txt").write_text("숨겨요")
    hidden = wine("attrib", "+h", root + "\\숨긴 파일.txt")
    assert hidden.returncode == 0, hidden

    async def list_root():
        device = await node.device()
        try:
            [offered] = [shown for shown in device.hello["roots"] if shown.replace("/", "\\") == root]
            await device.say({"type": "files.list", "request": "root", "path": offered})
            listing = await device.until(lambda view: view.listings.get("root"), "the root's listing", LIMIT)
            assert listing.get("error") is None, listing
            assert [entry["name"] for entry in listing["entries"]] == ["보이는 파일.txt"]
        finally:
            await device.close()

    asyncio.run(list_root())


def test_pair_and_a_failure_read_on_a_console_are_korean(node):
    shown, code = on_a_console([NODE, "pair"], node.variables, node.folders.top)
    assert code == 0, shown
    assert re.search(r"짝짓기코드:\d{6}\(5분동안한번\)", without_spaces(shown)), shown

    shown, code = on_a_console([NODE, "pair", "--port", "70000"], node.variables, node.folders.top)
    assert code == 1, shown
    assert "포트는1~65535예요:70000" in without_spaces(shown), shown


def test_screen_setup_reads_a_korean_password_typed_on_a_console_or_piped_in(node):
    saved = node.folders.data / "vnc.json"
    typed = "화면-비밀번호"
    shown, code = on_a_console([NODE, "screen", "setup"], node.variables, node.folders.top,
                               answer=("(VNC)비밀번호:", typed))
    assert code == 0, shown
    assert "화면공유비밀번호를저장했어요" in without_spaces(shown), shown
    assert json.loads(saved.read_text())["password"] == typed

    piped = "파이프로-준-비밀번호"
    with tempfile.TemporaryFile() as output:
        ended = subprocess.run(["wine", NODE, "screen", "setup"], input=f"{piped}\r\n".encode(),
                               stdout=output, stderr=subprocess.STDOUT, timeout=LIMIT)
        output.seek(0)
        assert ended.returncode == 0, output.read().decode("utf-8", "replace")
    assert json.loads(saved.read_text())["password"] == piped


def test_the_node_stops_on_its_event_with_only_info_and_error_in_its_log(node):
    # A shell left open ends with the node.
    async def leave_a_shell():
        device = await node.device()
        try:
            await device.say({"type": "shell.open"})
            await device.until(lambda view: view.state.get("shells"), "a shell left open", LIMIT)
        finally:
            await device.close()

    asyncio.run(leave_a_shell())
    stopper = wine(str(PROGRAMS / "stop-node.exe"))
    assert stopper.returncode == 0, stopper
    assert node.process.process.wait(timeout=LIMIT) == 0, node.process.log()
    # wine ends a job's processes a moment after its last handle closes. claude is not counted: wine lists a
    # process that a job ended while it was starting (a usage probe, at times) as running on, though it says
    # it has ended when a debugger attaches.
    shell = ("powershell.exe", "cmd.exe")  # the stand-in and the cmd it runs
    wait_for(lambda: all(running_programs()[name] <= node.before[name] for name in ("vantle-node.exe", *shell)),
             "the node and its shell to end", LIMIT)
    assert levels_of(node.process.log()) <= {"INFO", "ERROR"}, node.process.log()


@pytest.fixture
def claude_in_the_home():
    """claude.exe where its installer puts it, in the home's .local\\bin, for the case's run."""
    place = PROFILE / ".local" / "bin" / "claude.exe"
    place.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(FAKE_CLAUDE, place)
    try:
        yield place
    finally:
        place.unlink()


def unpack_the_package(into):
    """The folder that scripts/package-windows.sh packs, unpacked as a user does, under the name given."""
    into.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(os.environ["VANTLE_PACKAGE"]) as package:
        package.extractall(into.parent / "unpacked")
    (into.parent / "unpacked" / "vantle-node").rename(into)
    return into


@pytest.fixture
def installed_log(request):
    """The log of the node that `install` starts, in the account's state folder, shown when the case fails."""
    log = PROFILE / "AppData" / "Local" / "Vantle Node" / "node.log"
    show_on_failure(request, "the installed node's log", lambda: file_text(log))
    return log


def test_install_and_uninstall_from_a_korean_folder_of_the_package(folders, claude_in_the_home, installed_log):
    app = unpack_the_package(folders.app)
    assert sorted(path.name for path in app.iterdir()) == ["vantle-node.exe", "vantle-nodew.exe", "web"]
    variables = {"VANTLE_NODE_DIR": windows_path(folders.installed_data)}
    environment = dict(os.environ, WINEDEBUG="-all", **variables)
    node = str(app / "vantle-node.exe")
    log = installed_log
    logged_before = log.stat().st_size if log.exists() else 0

    installed = wine(node, "install", "--port", "0", environment=environment)
    try:
        assert installed.returncode == 0, installed
        started = re.fullmatch(r"로그인할 때 노드가 창 없이 켜져요 \(지금도 켰어요, PID (\d+)\)\. 로그: (.+)\n",
                               installed.stdout)
        assert started, installed.stdout
        assert started.group(2) == windows_path(log)
        # The Run value carried the Korean data folder to the node whole: it writes run.json there.
        port = wait_for(lambda: json.loads((folders.installed_data / "run.json").read_text())["port"]
                        if (folders.installed_data / "run.json").exists() else None, "run.json", LIMIT)

        code = wine(node, "pair", environment=environment)
        assert code.returncode == 0, code
        code = re.fullmatch(r"짝짓기 코드: (\d{6}) \(5분 동안 한 번\)\n", code.stdout).group(1)
        status, _, body = request(port, "POST", "/api/pair", json.dumps({"code": code, "name": "폰"}))
        assert status == 200, body
        token = json.loads(body)["token"]

        async def see_claude():
            device = await Device.connect(port, token, LIMIT)
            try:
                await device.until(lambda view: view.state["setup"] == "ready", "claude found ready", LIMIT)
                assert await claude_found(device) == windows_path(claude_in_the_home)
            finally:
                await device.close()

        asyncio.run(see_claude())
        # The web app's files beside the executable, found without --web.
        status, _, body = request(port, "GET", "/")
        assert status == 200 and body == (app / "web" / "index.html").read_bytes()
    finally:
        uninstalled = wine(node, "uninstall", environment=environment)
    assert uninstalled.returncode == 0, uninstalled
    assert uninstalled.stdout == f"로그인 때 켜지지 않게 했어요.\n켜 둔 노드(PID {started.group(1)})를 껐어요.\n"

    with open(log, "rb") as written:
        written.seek(logged_before)
        logged = written.read().decode("utf-8", "replace")
    assert levels_of(logged) <= {"INFO", "ERROR"}, logged
