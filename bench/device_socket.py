"""A device's WebSocket to the node, by hand: a handshake, masked frames out, whole frames in, pings answered.
The benches read it themselves, so that reading is paced by them alone and no client library's work for each
message counts in what they measure."""
import base64
import json
import os
import socket
import struct


class DeviceSocket:
    def __init__(self, port, timeout):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = bytearray()
        self.start = 0  # where the next frame begins in the buffer
        while b"\r\n\r\n" not in self.buffer:
            if not self.read(65536):
                raise SystemExit("node: the connection closed before the WebSocket opened")
        if not self.buffer.startswith(b"HTTP/1.1 101"):
            raise SystemExit(f"node: no WebSocket: {bytes(self.buffer[:80])!r}")
        self.start = self.buffer.index(b"\r\n\r\n") + 4

    def read(self, size):
        """Reads up to `size` bytes that came; False once the connection has ended. socket.timeout after the
        socket's own timeout."""
        del self.buffer[:self.start]
        self.start = 0
        piece = self.socket.recv(size)
        self.buffer += piece
        return bool(piece)

    def send(self, opcode, payload):
        length = len(payload)
        if length < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        mask = os.urandom(4)
        key = int.from_bytes(mask * (length // 4 + 1), "big") >> (8 * (4 - length % 4))
        masked = (int.from_bytes(payload, "big") ^ key).to_bytes(length, "big")
        self.socket.sendall(head + mask + masked)

    def say(self, message):
        self.send(0x1, json.dumps(message).encode())

    def type(self, terminal, data):
        """Terminal input: the terminal's id, then the bytes."""
        self.send(0x2, terminal.bytes + data)

    def frame(self):
        """The next whole frame read as (opcode, payload), or None while it has not all come. Pings are
        answered on the way; the node sends every message as one frame."""
        while True:
            waiting = len(self.buffer) - self.start
            if waiting < 2:
                return None
            first, length, offset = self.buffer[self.start], self.buffer[self.start + 1] & 0x7F, 2
            if length == 126:
                if waiting < 4:
                    return None
                length, offset = struct.unpack_from("!H", self.buffer, self.start + 2)[0], 4
            elif length == 127:
                if waiting < 10:
                    return None
                length, offset = struct.unpack_from("!Q", self.buffer, self.start + 2)[0], 10
            if waiting < offset + length:
                return None
            begin = self.start + offset
            payload = bytes(self.buffer[begin:begin + length])
            self.start = begin + length
            opcode = first & 0x0F
            if not first & 0x80 or opcode == 0x0:
                raise SystemExit("node: a message in pieces, which this device does not put together")
            if opcode == 0x9:
                self.send(0xA, payload)
                continue
            return opcode, payload

    def close(self):
        self.socket.close()
