"""A web file larger than a piece goes out from its file as the reader takes it: strangers that ask for a large
file and read nothing keep neither the owner nor a reader that does read from being served, a reader gets the
file whole and exactly, and a file cut short while it is sent ends its answer with the connection closed, short
of the length its head announced, never padded or left hanging."""
import socket
import time

from nodeproc import LIMIT

SILENT = 50
ADDRESSES = [f"127.0.6.{n}" for n in range(1, 6)]
OWNER = "127.0.0.5"
LARGE = 8 << 20
CUT = 64 << 20


def connect_from(address, port):
    peer = socket.socket()
    peer.bind((address, 0))
    peer.settimeout(LIMIT)
    peer.connect(("127.0.0.1", port))
    return peer


def ask(address, port, path):
    peer = connect_from(address, port)
    peer.sendall(f"GET {path} HTTP/1.1\r\nHost: node\r\n\r\n".encode())
    return peer


def read_to_end(peer, reply=b""):
    """The head's Content-Length and the body up to the connection's end, after the `reply` already read."""
    while True:
        try:
            part = peer.recv(1 << 20)
        except ConnectionResetError:
            break
        if not part:
            break
        reply += part
    peer.close()
    return announced_and_body(reply)


def announced_and_body(reply):
    """The Content-Length that the head of a reply announced, and the body that came after the head."""
    head, _, body = reply.partition(b"\r\n\r\n")
    length = [line for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")]
    return int(length[0].split(b":")[1]), body


def web_with_a_large_file(tmp_path, name, size):
    """A web folder with its index and a file `name` of `size` bytes; the file's bytes."""
    web = tmp_path / "web"
    web.mkdir()
    (web / "index.html").write_text("<app>")
    large = bytes(range(256)) * (size // 256)
    (web / name).write_bytes(large)
    return web, large


def test_silent_readers_of_a_large_file_keep_no_one_waiting(tmp_path, started):
    web, large = web_with_a_large_file(tmp_path, "big.js", LARGE)
    node = started(tmp_path, "--port", "0", "--web", str(web))
    port = node.wait_for_port()

    silent = [ask(ADDRESSES[index % len(ADDRESSES)], port, "/big.js") for index in range(SILENT)]
    try:
        for peer in silent[:5]:  # the answers have begun, and wait on their readers
            assert peer.recv(16).startswith(b"HTTP/1.1 200")
        start = time.monotonic()
        status, _, body = node.request("GET", "/api/info")
        assert status == 200 and b"nodeID" in body
        assert time.monotonic() - start < 1
        assert read_to_end(ask(OWNER, port, "/big.js")) == (LARGE, large)
    finally:
        for peer in silent:
            peer.close()
    assert node.request("GET", "/")[2] == b"<app>"


def test_a_file_cut_short_while_it_is_sent_ends_its_answer_short(tmp_path, started):
    web = tmp_path / "web"
    web.mkdir()
    (web / "index.html").write_text("<app>")
    with open(web / "big.js", "wb") as file:
        file.truncate(CUT)  # far more than the sockets' buffers hold
    node = started(tmp_path, "--port", "0", "--web", str(web))
    port = node.wait_for_port()

    reader = ask(OWNER, port, "/big.js")
    first = reader.recv(16)
    assert first.startswith(b"HTTP/1.1 200")
    with open(web / "big.js", "r+b") as file:
        file.truncate(CUT // 2)
    announced, body = read_to_end(reader, first)
    assert announced == CUT
    assert CUT // 2 <= len(body) < CUT
    assert body == bytes(len(body))
