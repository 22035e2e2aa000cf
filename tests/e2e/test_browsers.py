"""Chromium and Firefox, headless, as the devices that reach a node: the page of tests/e2e/devicepage, served by
the node, does what a phone does and draws a shell's output with xterm.js, a terminal emulator that runs in the
page, so that what a user would see is compared with the node's own record of the terminal."""
import hashlib
import json
import random

import pytest

from browsers import BROWSERS, Browser, Collector, page_address, unavailable, web_folder
from nodeproc import FAKE_CLAUDE, LIMIT

# A flood of 20 MB whose last screen can be worked out from the command.
FLOOD = "seq 1 3000000 | head -c 20000000"
ROWS = 24
# What the page's slow device reads per second: a phone on a poor link.
SLOW = 3_000_000


@pytest.fixture(params=BROWSERS)
def browser(request):
    if reason := unavailable(request.param):
        pytest.skip(f"{request.param} cannot be a device here: {reason}")
    return request.param


@pytest.fixture
def page(tmp_path, started, browser):
    """Opens the page on a node started with the page's web folder; the collector of its reports."""
    collector = Collector()
    opened = []

    def open_page(variables, **asked):
        node = started(tmp_path, "--port", "0", "--web", str(web_folder(tmp_path / "web")), variables=variables)
        port = node.wait_for_port()
        secret = (node.folder / "admin.secret").read_text().strip()
        status, _, body = node.request("POST", "/api/admin/pair-code", None, {"X-Vantle-Admin": secret})
        assert status == 200, body
        address = page_address(port, collector=collector.port, code=json.loads(body)["code"], **asked)
        opened.append(Browser(browser, tmp_path / browser, address))
        return node

    yield open_page, collector
    for running in opened:
        running.stop()
    collector.close()


def test_a_browser_does_what_a_phone_does(tmp_path, page, monkeypatch):
    monkeypatch.setenv("SHELL", "/bin/sh")
    open_page, collector = page
    project = tmp_path / "project"
    project.mkdir()
    download = tmp_path / "보고서 1.bin"
    data = random.Random(5).randbytes(3 * 1024 * 1024 + 1)
    download.write_bytes(data)
    claude = {"VANTLE_CLAUDE_PATH": str(FAKE_CLAUDE), "FAKE_CLAUDE_LOG": str(tmp_path / "claude.log")}
    node = open_page(claude, case="asPhone", project=project, file=download)
    identity = json.loads((node.folder / "node.json").read_text())

    # The page itself and the terminal emulator's files, as the browser was given them.
    served = collector.next("served")["served"]
    assert served == {
        "/": {"status": 200, "type": "text/html; charset=utf-8", "cache": "no-cache"},
        "/xterm.js": {"status": 200, "type": "text/javascript; charset=utf-8", "cache": "no-cache"},
        "/xterm.css": {"status": 200, "type": "text/css; charset=utf-8", "cache": "no-cache"},
    }

    info = collector.next("info")
    assert info["type"] == "application/json"
    assert info["info"]["nodeID"].upper() == identity["id"].upper() and info["info"]["protocolVersion"] == 1

    paired = collector.next("paired")
    assert paired["status"] == 200 and paired["nodeID"].upper() == identity["id"].upper()

    greeted = collector.next("greeted")
    assert greeted["order"] == ["hello", "state"]
    assert greeted["hello"]["home"] == str(tmp_path)
    # The node offers no extension and no subprotocol; the browser's offer of compression is declined.
    assert (greeted["extensions"], greeted["protocol"]) == ("", "")

    shell = collector.next("shell")
    assert shell["title"] == "sh"
    assert "shell-42-done" in shell["tail"] and "30 100" in shell["tail"]

    chat = collector.next("chat")
    assert "Echo: hello there" in json.dumps(chat["segments"])

    downloaded = collector.next("downloaded")
    for way in ("header", "link"):
        assert (downloaded[way]["status"], downloaded[way]["size"]) == (200, len(data)), way
        assert downloaded[way]["sha256"] == hashlib.sha256(data).hexdigest(), way
        headers = downloaded[way]["headers"]
        assert headers["content-type"] == "application/octet-stream"
        assert headers["cache-control"] == "no-store"
        assert headers["content-disposition"] == (
            "attachment; filename*=UTF-8''%EB%B3%B4%EA%B3%A0%EC%84%9C%201%2Ebin")

    collector.next("connected")
    assert node.stop() == 0
    # The node ends its connections without a close frame: a browser calls that an abnormal closure.
    assert collector.next("closed") == {"kind": "closed", "code": 1006, "reason": "", "wasClean": False}


def flood_screen():
    """The rows a terminal of ROWS rows shows once the flood, a line break, the marker and the prompt are out."""
    printed = "".join(f"{number}\n" for number in range(1, 3_000_001))[:20_000_000]
    return (printed + "\nflood-42-over\n").splitlines()[-(ROWS - 1):] + ["$"]


@pytest.mark.parametrize("bytes_per_second", [0, SLOW], ids=["full speed", "slow"])
def test_a_browser_shows_the_terminal_the_node_has_after_a_flood_and_an_interrupt(tmp_path, page, monkeypatch,
                                                                                   bytes_per_second):
    monkeypatch.setenv("SHELL", "/bin/sh")
    open_page, collector = page
    open_page({}, case="terminalAsSeen", flood=FLOOD, bytesPerSecond=bytes_per_second)

    flood = collector.next("flood", limit=LIMIT * 10)
    # Fewer than the terminal printed when the node brought the device up to date instead of sending every byte.
    print(f"the page was sent {flood['received']} bytes of the flood")
    assert flood["screen"] == flood["node"] == flood_screen()

    interrupt = collector.next("interrupt", limit=LIMIT * 10)
    assert interrupt["screen"] == interrupt["node"]
    assert interrupt["screen"][-3:] == ["$ echo after-$((6*7))", "after-42", "$"]
