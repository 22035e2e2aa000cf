"""What a failing end-to-end test shows beside its traceback: the logs of the nodes it ran (their own and
their fake claude's) and the last messages its devices were sent, each a section of pytest's report of the
failure. The conftest.py of each tier (tests/e2e, tests/e2e-windows) takes its fixture and its hook from here.

A fixture names what is shown with show_on_failure; what it names is read only when a test fails, so a log
shows how far it had come by then."""
import collections
import time
from pathlib import Path

import pytest
from websockets.legacy.protocol import WebSocketCommonProtocol

# What one section holds at most: a log's end, the last messages.
SHOWN_CHARACTERS = 30000
MESSAGES = 30
MESSAGE_CHARACTERS = 600

SHOWN = pytest.StashKey[list]()


def show_on_failure(request, title, read):
    """`read()`'s text, under the title, in the report of every test that fails while the requesting fixture
    lives: the test's own fixture, or a fixture of its module (or session) for each of the module's tests."""
    request.node.stash.setdefault(SHOWN, []).append((title, read))


def file_text(path):
    """A file's text as far as it was written."""
    try:
        return Path(path).read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return f"({path} was not written)"


def ending(text):
    """The end of the text, where a failure shows; what was left out before it is counted."""
    if len(text) <= SHOWN_CHARACTERS:
        return text
    return f"({len(text) - SHOWN_CHARACTERS} characters before these left out)\n" + text[-SHOWN_CHARACTERS:]


def message_text(message):
    shown = message if isinstance(message, str) else f"{len(message)} bytes: {message[:200]!r}"
    if len(shown) > MESSAGE_CHARACTERS:
        return shown[:MESSAGE_CHARACTERS] + f"… ({len(shown) - MESSAGE_CHARACTERS} characters more)"
    return shown


@pytest.fixture(autouse=True)
def devices_heard(request, monkeypatch):
    """Every WebSocket the test opens keeps the last messages it received, with when since the test began:
    the devices' (and any other client's) last view of the node."""
    heard = collections.deque(maxlen=MESSAGES)
    began = time.monotonic()
    receive = WebSocketCommonProtocol.recv

    async def recv(socket):
        message = await receive(socket)
        heard.append(f"{time.monotonic() - began:7.2f} s  {message_text(message)}")
        return message

    monkeypatch.setattr(WebSocketCommonProtocol, "recv", recv)
    show_on_failure(request, "the last messages the test's WebSockets received",
                    lambda: "\n".join(heard) or "(none)")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    if not report.failed:
        return
    for node in item.listchain():
        for title, read in node.stash.get(SHOWN, []):
            try:
                text = ending(read())
            except Exception as error:  # the failure's report is shown all the same
                text = f"(could not be read: {error!r})"
            report.sections.append((title, text))
