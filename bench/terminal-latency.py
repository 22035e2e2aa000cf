#!/usr/bin/python3
"""How fast a shell answers through the node's device protocol, against the same shell on a bare pseudo
terminal read directly, measured side by side in one run.

    bench/terminal-latency.py [--rounds N] [--echoes M] [NODE_BINARY]

NODE_BINARY is a built vantle-node (default build/release/vantle_node/vantle-node); it runs as `run --port 0`
with a temporary home and SHELL=/bin/bash, a device pairs, connects to /ws, opens a shell, sizes it 120 x 40
and attaches; its input goes out as binary frames and its output is read from the terminal frames. The bare
side is /bin/bash on a pseudo terminal of the same size forked by this script, whose master it reads with
os.read. The device reads its socket the same way (device_socket.py, a WebSocket client that does no more
than the protocol needs), so that what the two sides' times differ by is the node's and the connection's, not
a client library's. Both shells get the prompt "READY> ", and each round measures, on both sides and in turns
(the side that goes first alternates):

- Ctrl-C to prompt under `yes`: `yes` runs until 1 MiB of its output arrived, then Ctrl-C is sent and the
  time runs until the prompt is seen again, and the bytes that came before it are counted;
- the same under a `cat` of a 64 MiB file of text lines;
- echo: M single keystrokes (default 100), each timed from its send until it appears in the output.

N rounds (default 8); Ctrl-C times and bytes are shown as median [min..max] over the rounds, echo as p50 / p99
over all keystrokes. Everything stays on 127.0.0.1 and every wait is bounded.
"""
import argparse
import fcntl
import http.client
import json
import os
import pty
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import tempfile
import termios
import time
import uuid
from pathlib import Path

from device_socket import DeviceSocket

PROMPT = b"READY> "
SET_PROMPT = b"PS1='REA''DY> '\r"  # its echo does not hold the prompt itself
COLUMNS, ROWS = 120, 40
FLOWING = 1 << 20  # bytes of a flood seen before Ctrl-C is sent
FLOOD_FILE_BYTES = 64 << 20
LIMIT = 30  # seconds any one wait may take before the bench gives up


class Found:
    """Looks for a marker in a stream that arrives in pieces, across the pieces' edges."""

    def __init__(self, marker):
        self.marker = marker
        self.tail = b""
        self.bytes = 0

    def feed(self, piece):
        self.bytes += len(piece)
        window = self.tail + piece
        self.tail = window[-(len(self.marker) - 1):] if len(self.marker) > 1 else b""
        return self.marker in window


class BareTerminal:
    """bash on a pseudo terminal of this process, its output read straight from the master."""
    name = "bare pty"

    def __init__(self, environment):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            # As the node does for its shells: a bench started in the background ignores Ctrl-C, and
            # bash would pass that on to what it runs.
            for number in (signal.SIGINT, signal.SIGQUIT):
                signal.signal(number, signal.SIG_DFL)
            os.execve("/bin/bash", ["bash"], environment)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

    def send(self, data):
        os.write(self.master, data)

    def wait_for(self, marker, at_least=0):
        """Reads until the marker arrived after at least `at_least` bytes; how many bytes that took."""
        found = Found(marker)
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if found.feed(os.read(self.master, 65536)) and found.bytes >= at_least:
                return found.bytes
        raise SystemExit(f"bare pty: no {marker!r} within {LIMIT} s")

    def drain(self, quiet=0.2):
        os.set_blocking(self.master, False)
        try:
            last = time.monotonic()
            while time.monotonic() - last < quiet:
                try:
                    if os.read(self.master, 65536):
                        last = time.monotonic()
                except BlockingIOError:
                    time.sleep(0.01)
        finally:
            os.set_blocking(self.master, True)

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)


class NodeTerminal:
    """A shell the node opened for a paired device, typed into and read over /ws."""
    name = "node"

    def __init__(self, binary, environment, home):
        self.binary = binary
        self.environment = environment
        self.process = subprocess.Popen([binary, "run", "--port", "0"], env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = home / "data" / "Vantle Node" / "run.json"
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                self.port = json.loads(run.read_text())["port"]
                break
            except (OSError, ValueError, KeyError):
                if time.monotonic() > deadline:
                    raise SystemExit("the node did not start")
                time.sleep(0.05)

    def token(self):
        done = subprocess.run([self.binary, "pair", "--port", str(self.port)], env=self.environment,
                              capture_output=True, timeout=LIMIT)
        code = done.stdout.decode().removeprefix("짝짓기 코드: ").removesuffix(" (5분 동안 한 번)\n")
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=LIMIT)
        connection.request("POST", "/api/pair", json.dumps({"code": code, "name": "bench"}))
        response = connection.getresponse()
        body = response.read()
        assert response.status == 200, body
        return json.loads(body)["token"]

    def open(self):
        token = self.token()
        self.device = DeviceSocket(self.port, LIMIT)
        self.device.say({"type": "auth", "token": token})
        self.device.say({"type": "shell.open"})
        deadline = time.monotonic() + LIMIT
        while True:
            opcode, payload = self.receive(deadline)
            if opcode == 0x1:
                message = json.loads(payload)
                if message["type"] == "state" and message["state"].get("shells"):
                    self.terminal = uuid.UUID(message["state"]["shells"][0]["id"])
                    break
        self.device.say({"type": "terminal.resize", "session": str(self.terminal), "cols": COLUMNS, "rows": ROWS})
        self.device.say({"type": "terminal.attach", "session": str(self.terminal)})

    def send(self, data):
        self.device.type(self.terminal, data)

    def receive(self, deadline):
        """The next text (1) or binary (2) message as (opcode, payload); socket.timeout past the deadline. The
        socket is read as the bare side reads its master, 64 KiB a call."""
        while True:
            frame = self.device.frame()
            if frame is None:
                self.device.socket.settimeout(max(deadline - time.monotonic(), 0.000001))
                if not self.device.read(65536):
                    raise SystemExit("node: the connection closed")
            elif frame[0] == 0x8:
                raise SystemExit("node: the device was closed")
            elif frame[0] in (0x1, 0x2):
                return frame

    def output(self, deadline):
        """The next piece of the shell's output; socket.timeout past the deadline."""
        while True:
            opcode, payload = self.receive(deadline)
            if opcode == 0x2 and payload[:16] == self.terminal.bytes:
                return payload[16:]

    def wait_for(self, marker, at_least=0):
        found = Found(marker)
        deadline = time.monotonic() + LIMIT
        try:
            while not (found.feed(self.output(deadline)) and found.bytes >= at_least):
                pass
        except socket.timeout:
            raise SystemExit(f"node: no {marker!r} within {LIMIT} s")
        return found.bytes

    def drain(self, quiet=0.2):
        try:
            while True:
                self.output(time.monotonic() + quiet)
        except socket.timeout:
            pass

    def close(self):
        self.device.close()
        self.process.terminate()
        self.process.wait(LIMIT)


def interrupt_to_prompt(terminal, command):
    """Milliseconds from Ctrl-C to the prompt while `command` floods the terminal, and the bytes that came
    in that time."""
    terminal.send(command + b"\r")
    terminal.wait_for(b"\n", at_least=FLOWING)
    began = time.monotonic()
    terminal.send(b"\x03")
    received = terminal.wait_for(PROMPT)
    elapsed = (time.monotonic() - began) * 1000
    terminal.drain()
    return elapsed, received


def echoes(terminal, count):
    """Milliseconds from each keystroke to its echo."""
    times = []
    for _ in range(count):
        began = time.monotonic()
        terminal.send(b"x")
        terminal.wait_for(b"x")
        times.append((time.monotonic() - began) * 1000)
    terminal.send(b"\x15")  # the line typed is cleared
    terminal.drain()
    return times


def measure(terminal, flood_file, echo_count):
    return {
        "yes": interrupt_to_prompt(terminal, b"yes"),
        "cat": interrupt_to_prompt(terminal, b"cat " + str(flood_file).encode()),
        "echo": echoes(terminal, echo_count),
    }


def flood_text(path):
    line = "".join(f"line {i:06d}: compiler output, a coloured name, 한국어 텍스트 and more\n" for i in range(1000))
    block = line.encode()
    with path.open("wb") as file:
        for _ in range(FLOOD_FILE_BYTES // len(block) + 1):
            file.write(block)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def spread(values):
    return f"{statistics.median(values):.1f} [{min(values):.1f}..{max(values):.1f}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--echoes", type=int, default=100)
    parser.add_argument("node", nargs="?", default="build/release/vantle_node/vantle-node")
    arguments = parser.parse_args()

    home = Path(tempfile.mkdtemp(prefix="vantle-bench-terminal-"))
    (home / "runtime").mkdir()
    environment = {key: value for key, value in os.environ.items() if not key.startswith("VANTLE_")}
    environment.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_STATE_HOME=str(home / "state"),
                       XDG_RUNTIME_DIR=str(home / "runtime"), SHELL="/bin/bash", TERM="xterm-256color")
    flood_file = home / "flood.txt"
    flood_text(flood_file)
    bare = BareTerminal(environment)
    node = NodeTerminal(arguments.node, environment, home)
    results = {bare.name: [], node.name: []}
    try:
        node.open()
        for terminal in (bare, node):
            terminal.send(SET_PROMPT)
            terminal.wait_for(PROMPT)
            terminal.drain()
        for turn in range(arguments.rounds):
            for terminal in (bare, node) if turn % 2 == 0 else (node, bare):
                results[terminal.name].append(measure(terminal, flood_file, arguments.echoes))
    finally:
        bare.close()
        node.close()
        shutil.rmtree(home, ignore_errors=True)

    print(f"{arguments.rounds} rounds, {arguments.echoes} keystrokes a round, 1 MiB of flood before each Ctrl-C")
    print()
    print("| figure | bare pty | node | node / bare |")
    print("|---|---|---|---|")
    for figure, label in (("yes", "under `yes`"), ("cat", "under a `cat` flood")):
        for part, unit, scale in ((0, "ms", 1), (1, "KiB before the prompt", 1024)):
            bare_values = [turn[figure][part] / scale for turn in results[bare.name]]
            node_values = [turn[figure][part] / scale for turn in results[node.name]]
            ratio = statistics.median(node_values) / statistics.median(bare_values)
            print(f"| Ctrl-C to prompt {label}, {unit} | {spread(bare_values)} | {spread(node_values)} | {ratio:.2f} |")
    bare_echo = [echo for turn in results[bare.name] for echo in turn["echo"]]
    node_echo = [echo for turn in results[node.name] for echo in turn["echo"]]
    print(f"| echo p50 / p99, ms | {percentile(bare_echo, 0.5):.2f} / {percentile(bare_echo, 0.99):.2f} | "
          f"{percentile(node_echo, 0.5):.2f} / {percentile(node_echo, 0.99):.2f} | |")


if __name__ == "__main__":
    main()
