"""Strangers that ask for a large web file and read it slowly, within the node's limits for an answer, take
every place and keep it as long as they read; still the owner is served: a stranger's answer being sent gives
its place to a newcomer when none is free, the crowd's first. Meanwhile the node holds a piece of each answer,
not the file: its memory grows by far less than the files of the answers it is sending."""
import asyncio
import socket

from crowd import Crowd
from nodeproc import LIMIT, wait_for
from test_crowded_places import authenticated, status_of
from test_hostile_peers import paired_with_command_line, request_from
from test_one_token_places import hook_post_answered

CROWD = [f"127.0.4.{n}" for n in range(1, 5)]
PER_ADDRESS = 70  # 280 in all, more than the node's 256 places
PHONE = "127.0.0.5"
LARGE = 2 * 1024 * 1024  # far more than the node's socket takes while its reader is this slow
READ = 4096  # every half second from each connection: within 64 KiB in 10 s
OPENED_AT_MOST = 5000
ASK = b"GET /bundle.js HTTP/1.1\r\nHost: x\r\n\r\n"


class SlowReaders(Crowd):
    """Connections from CROWD that ask for the large file and take a little of it every half second."""

    every = 0.5

    def __init__(self, port):
        super().__init__(port, [(address, ASK) for address in CROWD for _ in range(PER_ADDRESS)], OPENED_AT_MOST)
        self.begun = set()  # connections whose answer has begun

    def prepare(self, peer):
        # A small window and small segments keep what the node's side of the connection takes small.
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 536)

    def tend(self, peer):
        try:
            taken = peer.recv(READ)
        except BlockingIOError:
            return False
        except OSError:
            return True
        if taken:
            self.begun.add(peer)
        return not taken

    def answered(self):
        """Connections open now whose answer has begun."""
        return sum(peer in self.begun for peer, _, _ in list(self.held))


def test_strangers_reading_a_large_file_slowly_keep_the_owner_out_of_nothing(tmp_path, started):
    web = tmp_path / "web"
    web.mkdir()
    (web / "index.html").write_text("<!doctype html><title>앱</title>")
    (web / "bundle.js").write_bytes(b"/* bundle */" + b"x" * LARGE)
    node = started(tmp_path, "--port", "0", "--web", str(web))
    port = node.wait_for_port()
    assert request_from(PHONE, port, "GET", "/")[0] == 200  # the node's threads and caches have started
    before = status_of(node.process, "VmRSS") << 10

    with SlowReaders(port) as crowd:
        # Every place is the crowd's: nearly every one of the node's 256 places holds an answer to it, and
        # the rest of the crowd waits to take any place that frees.
        # Each answer reads the file anew, which takes a while for all of them on a busy machine.
        wait_for(lambda: crowd.answered() >= 240, "the crowd to hold the places", limit=4 * LIMIT)
        grown = (status_of(node.process, "VmRSS") << 10) - before
        assert grown < 240 * LARGE // 2, f"{grown >> 20} MiB more while sending 240 answers of {LARGE >> 20} MiB"

        token = paired_with_command_line(node, port, PHONE)
        assert request_from(PHONE, port, "GET", "/")[0] == 200

        async def phone_sees_its_state():
            phone = await authenticated(port, token, PHONE)
            await phone.close()

        asyncio.run(phone_sees_its_state())
        assert hook_post_answered(port)

    assert node.stop() == 0
