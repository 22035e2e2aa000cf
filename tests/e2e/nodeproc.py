"""What the end-to-end tests share: the built executable, time limits, waiting on a condition, free ports,
and a node started with `vantle-node run` in folders of the test's own."""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path

NODE = os.environ["VANTLE_NODE_BIN"]
FAKE_CLAUDE = Path(os.environ["VANTLE_SOURCE_DIR"]) / "tests" / "fakes" / "claude"
LIMIT = 30  # seconds for anything the node should do at once, generous under sanitizers


def wait_for(condition, what, limit=LIMIT):
    """The first true value of condition, polled until the limit."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    """Whether a node answers its info route on the port."""
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        connection.request("GET", "/api/info")
        status = connection.getresponse().status
        connection.close()
        return status == 200
    except OSError:
        return False


def request(port, method, path, body=None, headers=None):
    """One request to the node on the port: its status, headers and body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=LIMIT)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    answer = (response.status, dict(response.getheaders()), response.read())
    connection.close()
    return answer


def user_environment(home):
    """The environment of a user whose home, data, state and runtime folders are under home."""
    environment = {key: value for key, value in os.environ.items() if not key.startswith("VANTLE_")}
    environment.update(
        HOME=str(home),
        XDG_DATA_HOME=str(home / "data"),
        XDG_STATE_HOME=str(home / "state"),
        XDG_RUNTIME_DIR=str(home / "runtime"),
    )
    (home / "runtime").mkdir(exist_ok=True)
    return environment


def command(environment, *arguments):
    """The executable run once as a command, its output captured as bytes."""
    return subprocess.run(
        [NODE, *arguments],
        env=environment,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=LIMIT * 2,
    )


class Node:
    """One started node; its standard error goes to a file so that the log can be read while it runs.
    `variables` are added to its environment (the fake claude's, for one). The fake claude it runs logs to
    `claude_log`, a file of its own unless the variables name one."""

    def __init__(self, home, *arguments, variables=None):
        self.home = home
        self.data = home / "data"
        started = time.monotonic_ns()
        self.stderr_path = home / f"stderr-{started}"
        self.environment = user_environment(home) | {"FAKE_CLAUDE_LOG": str(home / f"claude-{started}.log")}
        self.environment |= variables or {}
        self.claude_log = Path(self.environment["FAKE_CLAUDE_LOG"])
        self.folder = self.data / "Vantle Node"
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [NODE, "run", *arguments],
            env=self.environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=self.stderr,
        )

    def log(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def wait_for_port(self):
        def started():
            if self.process.poll() is not None:
                raise AssertionError(f"node ended with {self.process.returncode}: {self.log()}")
            try:
                return json.loads((self.folder / "run.json").read_text())["port"]
            except (OSError, ValueError):
                return None

        self.port = wait_for(started, "run.json")
        return self.port

    def request(self, method, path, body=None, headers=None):
        return request(self.port, method, path, body, headers)

    def command(self, *arguments):
        """The executable run as a command-line client of this node, in the node's own environment."""
        return command(self.environment, *arguments)

    def stop(self, signal_number=signal.SIGTERM):
        self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout=LIMIT)
        finally:
            self.stderr.close()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stderr.close()


def pair(node):
    """Pairs a device with the code the node logs; its device token."""
    log = wait_for(lambda: "(5분)" in node.log() and node.log(), "the pairing code in the log")
    code = re.search(r"이 코드를 입력하세요: (\d{6}) \(5분\)", log).group(1)
    status, _, body = node.request("POST", "/api/pair", json.dumps({"code": code, "name": "폰"}))
    assert status == 200, body.decode()
    return json.loads(body)["token"]
