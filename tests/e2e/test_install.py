"""`vantle-node install`, `uninstall` and `screen setup` as a user runs them, from a folder that holds the
executable and its launcher link, with a home, configuration, state and data folders of the test's own. The
nodes that install starts run detached: teardown kills whatever still runs the test's copy of the executable."""
import json
import os
import re
import signal
import stat
import subprocess

import pytest

from nodeproc import LIMIT, NODE, answers, free_port, wait_for

def running(pid):
    """Whether the process runs: it exists and is not a zombie that nobody reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class Installation:
    """The executable beside its launcher link in a folder of its own, and the user's folders."""

    def __init__(self, root, with_launcher=True):
        self.root = root
        self.bin = root / "bin"
        self.bin.mkdir()
        self.executable = self.bin / "vantle-node"
        try:
            os.link(NODE, self.executable)
        except OSError:
            subprocess.run(["cp", NODE, str(self.executable)], check=True)
        self.launcher = self.bin / "vantle-nodew"
        if with_launcher:
            self.launcher.symlink_to("vantle-node")
        home = root / "home"
        self.entry = home / "config" / "autostart" / "vantle-node.desktop"
        self.state = home / "state" / "Vantle Node"
        self.data = root / "data dir"
        self.environment = {key: value for key, value in os.environ.items() if not key.startswith(("VANTLE_", "XDG_"))}
        self.environment.update(
            HOME=str(home),
            XDG_CONFIG_HOME=str(home / "config"),
            XDG_STATE_HOME=str(home / "state"),
            XDG_DATA_HOME=str(home / "share"),
            XDG_RUNTIME_DIR=str(root / "runtime"),
            VANTLE_NODE_DIR=str(self.data),
        )
        (root / "runtime").mkdir(mode=0o700)

    def run(self, *arguments, stdin=""):
        return subprocess.run(
            [str(self.executable), *arguments],
            env=self.environment,
            cwd=self.root,
            input=stdin,
            capture_output=True,
            text=True,
            timeout=60,
        )

    def recorded_pid(self):
        try:
            return int((self.state / "node.pid").read_text())
        except (OSError, ValueError):
            return None

    def log(self):
        return (self.state / "node.log").read_text(encoding="utf-8", errors="replace")

    def processes(self):
        """The running processes of this installation's executable, however they were started."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == str(self.executable):
                    found.append(int(entry))
            except OSError:
                pass
        return found

    def kill_everything(self):
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


@pytest.fixture
def installation(tmp_path):
    made = []

    def make(with_launcher=True):
        folder = tmp_path / f"installation-{len(made)}"
        folder.mkdir()
        made.append(Installation(folder, with_launcher))
        return made[-1]

    yield make
    for each in made:
        each.kill_everything()


def installed_pid(result, installation):
    match = re.fullmatch(
        r"로그인할 때 노드가 창 없이 켜져요 \(지금도 켰어요, PID (\d+)\)\. 로그: (.*)\n", result.stdout
    )
    assert match, (result.returncode, result.stdout, result.stderr)
    assert match.group(2) == str(installation.state / "node.log")
    return int(match.group(1))


def test_install_starts_a_detached_node_at_once_and_again_and_uninstall_stops_it(installation, tmp_path):
    node = installation()
    port = free_port()
    (node.root / "web").mkdir()

    first = node.run("install", "--port", str(port), "--web", "web", "--root", "/srv", "--log")
    assert first.returncode == 0, first.stderr
    pid = installed_pid(first, node)
    assert node.recorded_pid() == pid
    wait_for(lambda: answers(port), "the installed node to answer")

    entry = node.entry.read_text()
    exec_line = next(line for line in entry.splitlines() if line.startswith("Exec="))
    assert exec_line == (
        f'Exec={node.launcher} --env "VANTLE_NODE_DIR={node.data}" run --port {port} '
        f"--web {node.root / 'web'} --root /srv"
    )
    assert (
        f'INFO 노드(PID {pid})를 창 없이 켰어요: {node.executable} --env "VANTLE_NODE_DIR={node.data}" run --port {port}'
        in node.log()
    )
    # Away from the installing terminal: a session of its own, input from the null device, output in the log.
    assert os.getsid(pid) == pid
    assert os.readlink(f"/proc/{pid}/fd/0") == "/dev/null"
    assert os.readlink(f"/proc/{pid}/fd/2") == str(node.state / "node.log")
    wait_for(lambda: "에서 듣고 있어요" in node.log(), "the node's banner in the log")

    second = node.run("install", "--port", str(port))
    assert second.returncode == 0, second.stderr
    replacement = installed_pid(second, node)
    assert replacement != pid and not running(pid)
    wait_for(lambda: answers(port), "the second node to answer")

    uninstalled = node.run("uninstall")
    assert (uninstalled.returncode, uninstalled.stderr) == (0, "")
    assert uninstalled.stdout == f"로그인 때 켜지지 않게 했어요.\n켜 둔 노드(PID {replacement})를 껐어요.\n"
    assert not running(replacement)
    assert not node.entry.exists() and not (node.state / "node.pid").exists()

    again = node.run("uninstall")
    assert (again.returncode, again.stdout, again.stderr) == (0, "로그인 실행 항목이 없었어요.\n", "")


@pytest.mark.skipif(not os.path.exists("/usr/bin/gio"), reason="gio (libglib2.0-bin) is not installed")
def test_the_desktops_login_start_runs_the_entry_into_a_recorded_node(installation):
    node = installation()
    port = free_port()
    installed = node.run("install", "--port", str(port))
    assert installed.returncode == 0, installed.stderr
    first = installed_pid(installed, node)
    os.kill(first, signal.SIGTERM)  # as a logout ends it
    wait_for(lambda: not running(first) and not answers(port), "the node to end at logout")

    # At the next login the session manager runs the entry, as gio does here.
    subprocess.run(["/usr/bin/gio", "launch", str(node.entry)], env=node.environment, check=True, timeout=LIMIT)
    def new_record():
        pid = node.recorded_pid()
        return pid if pid not in (None, first) else None

    started = wait_for(new_record, "the launcher to record the new node")
    wait_for(lambda: answers(port), "the node started at login to answer")
    assert running(started)

    uninstalled = node.run("uninstall")
    assert uninstalled.stdout == f"로그인 때 켜지지 않게 했어요.\n켜 둔 노드(PID {started})를 껐어요.\n"


def test_uninstall_leaves_a_node_started_by_hand_running(installation):
    node = installation()
    port = free_port()
    by_hand = subprocess.Popen(
        [str(node.executable), "run", "--port", str(port)],
        env=node.environment,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        wait_for(lambda: answers(port), "the node started by hand")
        result = node.run("uninstall")
        assert (result.returncode, result.stdout) == (0, "로그인 실행 항목이 없었어요.\n")
        assert by_hand.poll() is None and answers(port)
    finally:
        by_hand.kill()
        by_hand.wait(timeout=LIMIT)


def test_install_without_the_launcher_link_registers_nothing(installation):
    node = installation(with_launcher=False)
    result = node.run("install", "--port", str(free_port()))
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith(f"{node.launcher}(창 없는 복사본)가 옆에 없어요. ")
    assert not node.entry.exists()


def test_a_node_that_cannot_be_recorded_is_not_left_running(installation):
    node = installation()
    port = free_port()
    (node.state / "node.pid").mkdir(parents=True)  # nothing can be written in its place

    result = node.run("install", "--port", str(port))
    assert result.returncode == 1
    assert result.stderr == (
        "로그인 실행 항목은 적었지만 지금 켜지 못했어요: vantle-nodew가 노드를 띄우지 못했어요 (종료 코드 1). "
        f"로그: {node.state / 'node.log'}\n"
    )
    assert node.entry.exists()
    assert "ERROR 노드를 켜지 못했어요: node.pid를 쓰지 못했어요" in node.log()
    wait_for(lambda: not node.processes(), "the unrecorded node to end")


def test_screen_setup_stores_the_password_for_the_owner_only(installation):
    node = installation()
    result = node.run("screen", "setup", "--port", "5901", stdin="비밀번호12\r\n")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == (
        '화면 공유(VNC) 비밀번호: 화면 공유 비밀번호를 저장했어요. 이제 다른 기기에서 "화면 보기"를 누르면 바로 열려요\n'
        "(VNC는 비밀번호 앞 8자만 써요)\n"
    )
    stored = node.data / "vnc.json"
    assert json.loads(stored.read_text()) == {"password": "비밀번호12", "port": 5901}
    assert stat.S_IMODE(stored.stat().st_mode) == 0o600


@pytest.mark.parametrize(
    "arguments, stdin, message, folder_made",
    [
        (["screen"], "pw\n", "사용법: vantle-node screen setup [--port 5900]", False),
        (["screen", "set"], "pw\n", "사용법: vantle-node screen setup [--port 5900]", False),
        (["screen", "setup"], "", "비밀번호가 비어 있어요", True),
        (["screen", "setup", "--port", "0"], "pw\n", "포트는 1~65535 사이 숫자예요", True),
        (["screen", "setup", "--port", "99999999999"], "pw\n", "포트는 1~65535 사이 숫자예요", True),
    ],
)
def test_screen_setup_refusals(installation, arguments, stdin, message, folder_made):
    node = installation()
    result = node.run(*arguments, stdin=stdin)
    assert (result.returncode, result.stderr) == (1, message + "\n")
    assert node.data.exists() == folder_made
    assert not (node.data / "vnc.json").exists()
