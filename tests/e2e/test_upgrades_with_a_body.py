"""WebSocket upgrades that carry a body cost the node no thread until their first message, as any upgrade does:
strangers' upgrades each announcing a byte of body are answered 101 and awaited as heads are, the node's
threads counted from its own /proc entry; the WebSocket of each begins after its body."""
import json
import os
import socket
import struct

from nodeproc import LIMIT
from test_crowded_places import UPGRADE, threads_of

STRANGERS = [f"127.0.4.{n}" for n in range(1, 5)]
PER_ADDRESS = 50  # 200 in all, fewer than the node's places, so that none is closed to make room
UPGRADE_WITH_A_BODY = UPGRADE.removesuffix(b"\r\n") + b"Content-Length: 1\r\n\r\nz"


def masked(opcode, payload):
    """One whole frame from a client, masked as a client's must be."""
    length = len(payload)
    if length < 126:
        head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
    else:
        head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
    mask = os.urandom(4)
    return head + mask + bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))


def text(message):
    return masked(0x1, message.encode())


def read_head(peer):
    """The node's answer head, and whatever came after it."""
    received = b""
    while b"\r\n\r\n" not in received:
        piece = peer.recv(4096)
        if not piece:
            raise AssertionError(f"closed before an answer: {received!r}")
        received += piece
    head, _, rest = received.partition(b"\r\n\r\n")
    return head, rest


def frames_until_closed(peer, received=b""):
    """The node's frames as (opcode, payload), until it closes the connection; the node sends every message as
    one short frame."""
    frames = []
    while True:
        while len(received) >= 2:
            length, offset = received[1] & 0x7F, 2
            if length == 126:
                length, offset = struct.unpack_from("!H", received, 2)[0], 4
            elif length == 127:
                length, offset = struct.unpack_from("!Q", received, 2)[0], 10
            if len(received) < offset + length:
                break
            frames.append((received[0] & 0x0F, received[offset:offset + length]))
            received = received[offset + length:]
        piece = peer.recv(65536)
        if not piece:
            return frames
        received += piece


def test_upgrades_carrying_a_body_hold_no_thread_until_their_first_message(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    threads_before = threads_of(node.process)

    peers = []
    try:
        for address in STRANGERS:
            for _ in range(PER_ADDRESS):
                peer = socket.socket()
                peers.append(peer)
                peer.bind((address, 0))
                peer.settimeout(LIMIT)
                peer.connect(("127.0.0.1", port))
                peer.sendall(UPGRADE_WITH_A_BODY)
        # Every upgrade was answered, so the node has taken each one in: none holds a thread while it awaits
        # its first message. The node's threads are those it had, and the few it keeps waiting for work.
        for peer in peers:
            assert read_head(peer)[0].startswith(b"HTTP/1.1 101")
        assert threads_of(node.process) < threads_before + 64

        # The WebSocket begins after the body: a message sent on it is answered.
        peers[0].sendall(text('{"type":"ping"}') + masked(0x8, b""))
        heard = [json.loads(payload)["type"] for opcode, payload in frames_until_closed(peers[0]) if opcode == 0x1]
        assert heard == ["pong"]
    finally:
        for peer in peers:
            peer.close()
    assert node.stop() == 0
