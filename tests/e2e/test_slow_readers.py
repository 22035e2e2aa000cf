"""Readers of a large answer on a slow link, a web file and a device's download alike: each one that takes
64 KiB within every limit is served to the end, however slowly, while the node's side of its connection holds
little unsent; one that takes less is closed short of the end. The node runs with a short limit for each piece
(VANTLE_SEND_LIMIT_MS) so that slow links take seconds, not minutes; a reader takes 64 KiB at a time, then
pauses for its share of the limit."""
import socket
import subprocess
import threading
import time
import urllib.parse

from nodeproc import LIMIT, pair
from test_large_web_files import announced_and_body, web_with_a_large_file

PIECE = 64 * 1024
SEND_LIMIT = 3.0  # seconds for each piece, in place of the usual 10
LARGE = 8 << 20  # far more than the node's system would take ahead of a reader
# Readers that keep the pace, by their pause after each piece as a share of the limit: at the usual 10 s,
# 8.5, 16, 64 and 128 KiB/s.
KEEPING = (0.75, 0.4, 0.1, 0.05)
SLOW_FOR = 3 * SEND_LIMIT  # long enough that a node judging by the room its system reports closes them
TOO_SLOW = 2.5  # a piece every two and a half limits
HELD_AT_MOST = 1 << 20  # the node's send queue for one reader; megabytes when the system takes ahead


class SlowReader:
    """One connection that asks for `target`, takes a piece, pauses, and so on for SLOW_FOR seconds, then takes
    the rest as fast as it comes, until the node closes it."""

    def __init__(self, port, target, pause):
        self.pause = pause * SEND_LIMIT
        self.peer = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
        self.local_port = self.peer.getsockname()[1]
        self.peer.sendall(f"GET {target} HTTP/1.1\r\nHost: node\r\n\r\n".encode())
        self.reply = bytearray()
        self.thread = threading.Thread(target=self.read)
        self.thread.start()

    def take(self, count):
        """Up to `count` bytes; false once the node has closed the connection."""
        while count > 0:
            try:
                part = self.peer.recv(count)
            except ConnectionResetError:
                return False
            if not part:
                return False
            self.reply += part
            count -= len(part)
        return True

    def read(self):
        slow_until = time.monotonic() + SLOW_FOR
        while time.monotonic() < slow_until:
            if not self.take(PIECE):
                return
            time.sleep(self.pause)
        while self.take(1 << 20):
            pass

    def finish(self):
        """The Content-Length the head announced and the body that came."""
        self.thread.join(SLOW_FOR + 2 * LIMIT)
        assert not self.thread.is_alive(), "the reader was still reading"
        self.peer.close()
        return announced_and_body(bytes(self.reply))


def send_queues(port):
    """The bytes the node's side of each connection on `port` holds for its peer, by the peer's port."""
    listing = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                             capture_output=True, text=True, check=True).stdout
    queues = {}
    for line in listing.splitlines():
        _, send_queue, _, peer = line.split()[:4]
        queues[int(peer.rsplit(":", 1)[1])] = int(send_queue)
    return queues


def watched_while_slow(port, readers):
    """The most the node's side held for each reader while they read slowly."""
    most = {reader.local_port: 0 for reader in readers}
    slow_until = time.monotonic() + SLOW_FOR
    while time.monotonic() < slow_until:
        for peer_port, held in send_queues(port).items():
            if peer_port in most:
                most[peer_port] = max(most[peer_port], held)
        time.sleep(0.1)
    return most


def started_with_a_short_limit(tmp_path, started):
    web, large = web_with_a_large_file(tmp_path, "bundle.js", LARGE)
    (tmp_path / "video.bin").write_bytes(large)
    node = started(tmp_path, "--port", "0", "--web", str(web),
                   variables={"VANTLE_SEND_LIMIT_MS": str(int(SEND_LIMIT * 1000))})
    return node, node.wait_for_port(), large


def test_readers_that_keep_the_pace_get_a_web_file_and_a_download_whole(tmp_path, started):
    node, port, large = started_with_a_short_limit(tmp_path, started)
    token = pair(node)
    download = "/api/files/content?" + urllib.parse.urlencode({"path": str(tmp_path / "video.bin"), "token": token})
    readers = {(target, pause): SlowReader(port, target, pause)
               for target in ("/bundle.js", download) for pause in KEEPING}
    held = watched_while_slow(port, readers.values())
    for (target, pause), reader in readers.items():
        what = f"{'download' if target == download else target} pausing {pause} of the limit"
        announced, body = reader.finish()
        assert announced == LARGE and body == large, f"{what}: {len(body)} bytes came"
        assert held[reader.local_port] <= HELD_AT_MOST, f"{what}: the node held {held[reader.local_port]}"


def test_a_reader_that_takes_less_than_a_piece_in_each_limit_is_closed_short(tmp_path, started):
    node, port, _ = started_with_a_short_limit(tmp_path, started)
    reader = SlowReader(port, "/bundle.js", TOO_SLOW)
    announced, body = reader.finish()
    assert announced == LARGE and len(body) < LARGE
    assert node.request("GET", "/")[2] == b"<app>"
