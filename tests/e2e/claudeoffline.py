"""The real `claude` run offline for the end-to-end tests: the pinned release that scripts/setup.sh installs, a
stub of the model API and a trap proxy (tests/fakes/claude-offline), a home folder
seeded so that `claude` starts without a login, and a git project folder that `claude` does not trust yet."""
import json
import os
import select
import subprocess
import sys
from pathlib import Path

from nodeproc import LIMIT, NODE, wait_for

SOURCE = Path(os.environ["VANTLE_SOURCE_DIR"])
VERSION = "2.1.345"
# Where scripts/setup.sh installs it.
CLAUDE = SOURCE / "build" / "claude-cache" / "node_modules" / ".bin" / "claude"
API_KEY = "sk-test"
TOOLS = SOURCE / "tests" / "fakes" / "claude-offline"


def installed_version():
    try:
        done = subprocess.run([CLAUDE, "--version"], capture_output=True, text=True, timeout=LIMIT)
    except OSError:
        return None
    return done.stdout.split()[0] if done.returncode == 0 and done.stdout else None


def unavailable():
    """Why the real claude cannot run here, or None when it can."""
    if not os.access(CLAUDE, os.X_OK):
        return (f"claude {VERSION} is not installed at {CLAUDE} (scripts/setup.sh installs it there when it can "
                "reach the npm registry)")
    if (version := installed_version()) != VERSION:
        return f"{CLAUDE} is claude {version}, not the pinned {VERSION}: run scripts/setup.sh"
    if not os.access(NODE, os.X_OK):
        return f"no built node at {NODE}"
    return None


class Server:
    """A tool server started with --port 0, which prints the port it listens on as "listening PORT"."""

    def __init__(self, *command):
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], LIMIT)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("listening "):
            self.stop()
            raise AssertionError(f"{command[1]} did not start: {line!r}")
        self.port = int(line.split()[1])

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def records(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


class Offline:
    """The stub model API and the trap proxy for one test module, with the home folder and project that the
    node's claude sessions use, and the node's environment that points claude at them."""

    def __init__(self, folder):
        self.home = folder / "home"
        self.project = self.home / "project"
        self.stub_log = folder / "stub.jsonl"
        self.trap_log = folder / "trap.jsonl"
        self.home.mkdir()
        self.make_project()
        self.seed_home()
        stub = TOOLS / "stub-model.mjs"
        trap = TOOLS / "trap-proxy.py"
        self.stub = Server("node", str(stub), "--port", "0", "--log", str(self.stub_log),
                           "--project", str(self.project))
        try:
            self.trap = Server(sys.executable, str(trap), "--port", "0", "--out", str(self.trap_log))
        except AssertionError:
            self.stub.stop()
            raise

    def make_project(self):
        self.project.mkdir()
        (self.project / "README.md").write_text("# Demo\n\nA tiny demo project.\n")
        (self.project / "hello.c").write_text('#include <stdio.h>\nint main(void) { puts("hello"); }\n')
        (self.project / ".gitignore").write_text("*.o\n")
        git = ["git", "-C", str(self.project), "-c", "user.name=Dev", "-c", "user.email=dev@example.com"]
        for arguments in (["init", "-q", "-b", "main"], ["add", "."], ["commit", "-q", "-m", "Start"]):
            subprocess.run(git + arguments, check=True, timeout=LIMIT)

    def seed_home(self):
        """Onboarding done and the API key approved, so that claude starts without a login; the project is left
        untrusted, so that claude first asks whether to trust it."""
        seed = {
            "hasCompletedOnboarding": True,
            "lastOnboardingVersion": VERSION,
            "lastReleaseNotesSeen": VERSION,
            "hasSeenAutoDefaultNotice": True,
            "lastClawdEntranceVersion": VERSION,
            "customApiKeyResponses": {"approved": [API_KEY[-20:]], "rejected": []},
            "officialMarketplaceAutoInstallAttempted": True,
            "officialMarketplaceAutoInstalled": False,
            "officialMarketplaceAutoInstallNextRetryTime": 4102444800000,
        }
        (self.home / ".claude.json").write_text(json.dumps(seed))

    def variables(self):
        """What the node passes on to claude: the stub as the model API and the trap as every proxy."""
        proxy = f"http://127.0.0.1:{self.trap.port}"
        return {
            "VANTLE_CLAUDE_PATH": str(CLAUDE),
            "ANTHROPIC_BASE_URL": f"http://127.0.0.1:{self.stub.port}",
            "ANTHROPIC_API_KEY": API_KEY,
            "DISABLE_TELEMETRY": "1",
            "DISABLE_AUTOUPDATER": "1",
            "DISABLE_ERROR_REPORTING": "1",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
            "HTTPS_PROXY": proxy,
            "HTTP_PROXY": proxy,
            "https_proxy": proxy,
            "http_proxy": proxy,
            "NO_PROXY": "127.0.0.1,localhost",
            "no_proxy": "127.0.0.1,localhost",
        }

    def model_requests(self, scenario):
        """The stub's log of the requests for a scenario's answers."""
        return [record for record in records(self.stub_log) if record.get("scn") == scenario]

    def trapped(self):
        return records(self.trap_log)

    def stop(self):
        self.stub.stop()
        self.trap.stop()


def command_line(process):
    return (Path("/proc") / str(process) / "cmdline").read_bytes().decode(errors="replace").split("\0")


def claude_processes(project):
    """The ids of the claude processes that a node started in the project folder (their children, such as a
    shell running a tool, are left out)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            arguments = command_line(entry.name)
            cwd = os.readlink(entry / "cwd")
        except OSError:
            continue
        if cwd == str(project) and "--settings" in arguments and Path(arguments[0]).name.startswith("claude"):
            found.append(int(entry.name))
    return found


def the_claude_process(project):
    return wait_for(lambda: (found := claude_processes(project)) and len(found) == 1 and found[0],
                    "one claude process in the project", LIMIT * 3)
