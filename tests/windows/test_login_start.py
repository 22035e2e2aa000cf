"""`vantle-node.exe install` and `uninstall` under wine, as a user runs them from a folder that holds the
executable and its windowless copy: the Run value written and removed, the node started through the copy
and stopped through its stop event. The wine prefix is the one the Windows tests run in (WINEPREFIX, with
its server started); the node's data folder is the test's own."""
import json
import os
import re
import shutil
import time
import urllib.request

import pytest
from wineprogram import LIMIT, wine

NODE = os.environ["VANTLE_NODE_BIN"]
LAUNCHER = os.environ["VANTLE_LAUNCHER_BIN"]
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def windows_path(path):
    """The path of a file of this machine as wine's programs see it."""
    return "Z:" + str(path).replace("/", "\\")


def run_value():
    """The command of the node's Run value; None without one."""
    query = wine("reg", "query", RUN_KEY, "/v", "Vantle Node")
    found = re.search(r"Vantle Node\s+REG_SZ\s+(.*)", query.stdout)
    return found.group(1) if query.returncode == 0 and found else None


class Installation:
    """The executable, with or without its windowless copy, in a folder of its own."""

    def __init__(self, root, with_launcher=True):
        self.bin = root / "app dir"
        self.bin.mkdir()
        shutil.copy(NODE, self.bin / "vantle-node.exe")
        if with_launcher:
            shutil.copy(LAUNCHER, self.bin / "vantle-nodew.exe")
        self.data = root / "data"
        self.environment = dict(os.environ, WINEDEBUG="-all", VANTLE_NODE_DIR=windows_path(self.data))

    def run(self, *arguments):
        return wine(str(self.bin / "vantle-node.exe"), *arguments, environment=self.environment)

    def answers(self):
        """Whether the node that wrote run.json answers its info on that port."""
        try:
            port = json.loads((self.data / "run.json").read_text())["port"]
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/info", timeout=5) as response:
                return response.status == 200
        except (OSError, ValueError, KeyError):
            return False


def wait_for(condition):
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


@pytest.fixture
def installation(tmp_path):
    installed = Installation(tmp_path)
    yield installed
    # Whatever a failed test left: the value, and the node that node.pid records.
    installed.run("uninstall")


def test_install_registers_the_copy_and_starts_the_node_which_uninstall_stops(installation):
    installed = installation.run("install", "--port", "0", "--log")
    assert installed.returncode == 0, installed.stderr
    started = re.fullmatch(
        r"로그인할 때 노드가 창 없이 켜져요 \(지금도 켰어요, PID (\d+)\)\. 로그: (.+\\Vantle Node\\node\.log)\n",
        installed.stdout,
    )
    assert started, installed.stdout
    pid = started.group(1)
    launcher = windows_path(installation.bin / "vantle-nodew.exe")
    assert run_value() == f'"{launcher}" --env VANTLE_NODE_DIR={windows_path(installation.data)} run --port 0'
    assert wait_for(installation.answers)

    uninstalled = installation.run("uninstall")
    assert uninstalled.returncode == 0, uninstalled.stderr
    # Stopped when asked through its stop event, not killed.
    assert uninstalled.stdout == f"로그인 때 켜지지 않게 했어요.\n켜 둔 노드(PID {pid})를 껐어요.\n"
    assert run_value() is None
    assert not installation.answers()

    again = installation.run("uninstall")
    assert (again.returncode, again.stdout) == (0, "로그인 실행 항목이 없었어요.\n")


def test_install_without_the_windowless_copy_writes_nothing(tmp_path):
    installation = Installation(tmp_path, with_launcher=False)
    installed = installation.run("install")
    assert installed.returncode == 1
    launcher = windows_path(installation.bin / "vantle-nodew.exe")
    assert installed.stderr == (
        launcher + "(창 없는 복사본)가 옆에 없어요. 받은 zip 파일을 통째로 풀어, 풀린 vantle-node 폴더 안의 "
        "vantle-node.exe로 설치해 주세요 (vantle-nodew.exe가 같은 폴더에 있어야 해요).\n"
    )
    assert run_value() is None
