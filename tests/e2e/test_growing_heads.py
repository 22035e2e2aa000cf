"""Peers that send their request heads a byte at a time keep the owner out of nothing and cost the node no
thread: while a thousand of them, from several addresses, grow their heads, a paired device's request is served,
and the node's threads, counted from its own /proc entry, are those it had and the few that served the device.
How soon the device is served is measured by bench/growing-heads.py --beside-owner; here the node may be a
sanitizer build on a busy machine, so the test only waits for the answer, with the bound that ends a hung test."""
import socket
import threading
import time
import urllib.parse

from nodeproc import LIMIT
from test_crowded_places import threads_of
from test_hostile_peers import descriptors, paired_with_command_line, request_from  # noqa: F401 (a fixture)

CROWD = [f"127.0.3.{n}" for n in range(1, 11)]
PER_ADDRESS = 100
DEVICE = "127.0.0.5"
# The crowd grows its heads for at most this long, well within the node's 10 s head deadline counted from when
# it connected, so that the node closes none of them for being late while the device asks.
GROWING_AT_MOST = 6
GROWN = 10
ASKS = 3
ASKED_EVERY = 0.5  # seconds between the device's asks, spread over the crowd's growing


def head_never_whole():
    """A head longer than the crowd can send a byte at a time within GROWING_AT_MOST."""
    return b"GET /api/info HTTP/1.1\r\nHost: x\r\n" + b"".join(
        f"X-Filler-{n}: {'v' * 40}\r\n".encode() for n in range(250)) + b"\r\n"


class GrowingHeads:
    """A thousand connections, each sent one more byte of its head in turn, until stopped or GROWING_AT_MOST has
    passed since the first connected."""

    def __init__(self, port):
        self.head = head_never_whole()
        self.started = time.monotonic()
        self.peers = []
        for address in CROWD:
            for _ in range(PER_ADDRESS):
                peer = socket.socket()
                peer.bind((address, 0))
                peer.settimeout(LIMIT)
                peer.connect(("127.0.0.1", port))
                peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                peer.setblocking(False)
                self.peers.append(peer)
        self.rounds = 0  # bytes sent to each connection so far
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.grow)

    def grow(self):
        while not self.stopped.is_set() and time.monotonic() - self.started < GROWING_AT_MOST:
            for peer in self.peers:
                try:
                    peer.send(self.head[self.rounds:self.rounds + 1])
                except OSError:
                    pass  # its buffer full, or closed by the node: the head only grows slower
            self.rounds += 1

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopped.set()
        self.thread.join(LIMIT)
        for peer in self.peers:
            peer.close()


def test_a_device_is_served_while_a_thousand_heads_grow_a_byte_at_a_time(tmp_path, started, descriptors):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = paired_with_command_line(node, port, DEVICE)
    asked = tmp_path / "asked.txt"
    asked.write_text("the device's file\n")
    path = "/api/files/content?" + urllib.parse.urlencode({"path": str(asked)})
    threads_before = threads_of(node.process)

    with GrowingHeads(port) as crowd:
        # The node has been reading bytes for a while: every connection sent GROWN of them.
        while crowd.rounds < GROWN and crowd.thread.is_alive():
            time.sleep(0.01)
        # A thousand heads growing hold no thread.
        assert threads_of(node.process) < threads_before + 64
        for _ in range(ASKS):
            status, body = request_from(DEVICE, port, "GET", path, headers={"Authorization": f"Bearer {token}"})
            assert (status, body) == (200, b"the device's file\n")
            time.sleep(ASKED_EVERY)

    assert request_from(DEVICE, port, "GET", "/api/info")[0] == 200
    assert node.stop() == 0
