"""A device's file requests to `vantle-node run`: paired with the code the node logs, it writes, reads and
creates files and folders over HTTP with its token, and strangers and bad paths are turned away."""
import os
import random
import urllib.parse

import pytest

from nodeproc import Node, pair

NOT_PAIRED = "짝지은 기기만 파일을 볼 수 있어요"


@pytest.fixture
def node(tmp_path):
    started = Node(tmp_path, "--port", "0")
    started.wait_for_port()
    yield started
    started.kill()


def files(action, **query):
    return f"/api/files/{action}?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)


def bearer(token):
    return {"Authorization": f"Bearer {token}"}


def test_a_paired_device_writes_reads_and_makes_folders(tmp_path, node):
    token = pair(node)
    folder = tmp_path / "작업"
    folder.mkdir()
    report = folder / "보고서 1.bin"
    data = random.Random(3).randbytes(3 * 1024 * 1024 + 1)

    status, headers, body = node.request("PUT", files("content", path=str(report)), data, bearer(token))
    assert (status, body) == (204, b"")
    assert report.read_bytes() == data

    status, headers, body = node.request("GET", files("content", path=str(report), download=""), None, bearer(token))
    assert status == 200 and body == data
    assert headers["Content-Type"] == "application/octet-stream"
    assert headers["Cache-Control"] == "no-store"
    assert headers["Content-Disposition"] == "attachment; filename*=UTF-8''%EB%B3%B4%EA%B3%A0%EC%84%9C%201%2Ebin"

    # Replacing keeps the file's mode: an uploaded script stays runnable.
    script = folder / "run.sh"
    script.write_text("old")
    script.chmod(0o750)
    assert node.request("PUT", files("content", path=str(script)), b"#!/bin/sh\n", bearer(token))[0] == 204
    assert script.read_bytes() == b"#!/bin/sh\n" and script.stat().st_mode & 0o777 == 0o750

    assert node.request("POST", files("folder", path=str(folder / "새 폴더")), None, bearer(token))[0] == 204
    assert (folder / "새 폴더").is_dir()
    status, _, body = node.request("POST", files("folder", path=str(folder / "새 폴더")), None, bearer(token))
    assert status == 400 and body.decode() == "이미 있어요"  # the folder exists

    # The token in the query serves what cannot set a header, such as a link opened in a browser.
    status, _, body = node.request("GET", files("content", path=str(script), token=token))
    assert (status, body) == (200, b"#!/bin/sh\n")


def test_strangers_and_bad_paths_are_turned_away(tmp_path, node):
    token = pair(node)
    note = tmp_path / "note.txt"
    note.write_text("mine")
    os.mkfifo(tmp_path / "pipe")
    cases = [
        ("GET", files("content", path=str(note)), {}, 401, NOT_PAIRED),
        ("PUT", files("content", path=str(note)), bearer("x" * 43), 401, NOT_PAIRED),
        ("GET", files("content", path=str(note), token=token), bearer("x" * 43), 401, NOT_PAIRED),
        ("GET", files("content"), bearer(token), 400, "path가 필요해요"),
        ("GET", files("content", path="note.txt"), bearer(token), 400, "절대 경로가 아니에요"),
        ("GET", files("content", path=str(tmp_path / "missing")), bearer(token), 400, "파일이 없어요"),
        # A FIFO with no writer would hold the connection for ever.
        ("GET", files("content", path=str(tmp_path / "pipe")), bearer(token), 400, "파일이 없어요"),
        ("PUT", files("content", path=str(tmp_path / "no" / "x")), bearer(token), 400, "파일이나 폴더가 없어요"),
        ("DELETE", files("content", path=str(note)), bearer(token), 405, "지원하지 않는 요청이에요"),
        ("GET", files("folder", path=str(tmp_path)), bearer(token), 405, "지원하지 않는 요청이에요"),
        ("GET", files("content", path=str(note), machine="pc-2"), bearer(token), 502, "기기 네트워크에 들어가 있지 않아요"),
    ]
    for method, target, headers, status, text in cases:
        answer = node.request(method, target, b"x" if method == "PUT" else None, headers)
        assert (answer[0], answer[2].decode()) == (status, text), (method, target)
        assert answer[1]["Content-Type"] == "text/plain; charset=utf-8"
    assert note.read_text() == "mine"
    assert not (tmp_path / "no").exists()


def test_a_token_keeps_working_after_the_node_restarts(tmp_path, node):
    token = pair(node)
    note = tmp_path / "note.txt"
    note.write_text("kept")
    assert node.stop() == 0
    # The stopped node's port stays in run.json until the next one writes its own.
    (node.folder / "run.json").unlink()

    again = Node(tmp_path, "--port", "0")
    try:
        again.wait_for_port()
        assert again.request("GET", files("content", path=str(note)), None, bearer(token))[::2] == (200, b"kept")
    finally:
        again.kill()
