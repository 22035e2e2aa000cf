"""One device token holds at most 64 places, its WebSockets counted from their authentication on: a tab that
opens WebSockets in a loop from several addresses keeps 64, each one past them is told why and closed, and
meanwhile the command line pairs another phone, which is served, and so are the hook posts. A tab past the
share is let go before the node authenticates it: it hears no hello, and nothing it sent with its auth is
done."""
import asyncio
import json
import socket
from pathlib import Path

import websockets

from nodeproc import LIMIT, wait_for
from test_crowded_places import UPGRADE, authenticated
from test_hostile_peers import paired_with_command_line, request_from
from test_upgrades_with_a_body import frames_until_closed, read_head, text

TAB_ADDRESSES = [f"127.0.3.{n}" for n in range(1, 6)]
SOCKETS = 70
SHARE = 64
PLACES_TAKEN = "이 기기의 연결이 너무 많아요. 쓰지 않는 창이나 탭을 닫고 다시 이어 주세요"
OTHER_PHONE = "127.0.0.6"


def hook_post_answered(port):
    """Whether a status-line post from this PC is answered: by its head alone, as it carries no token of a
    running session."""
    status, _ = request_from("127.0.0.1", port, "POST", "/statusline/3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                             json.dumps({"session_id": "s"}), {"X-Vantle-Token": "none"})
    return status == 401


async def opened(port, token, address):
    """A tab of the token from `address` that sent its auth, and what settled it: "state" once the node
    authenticated it, else the error it was told before the node closed it."""
    tab = await websockets.connect(f"ws://127.0.0.1:{port}/ws", local_addr=(address, 0), open_timeout=LIMIT,
                                   max_size=None)
    await tab.send(json.dumps({"type": "auth", "token": token}))
    while True:
        message = json.loads(await asyncio.wait_for(tab.recv(), LIMIT))
        if message["type"] in ("state", "error"):
            return tab, message.get("message", message["type"])


async def closed_by_node(tab):
    """Waits until the node has closed the tab, passing over what it sends."""
    try:
        async for _ in tab:
            pass
    except websockets.ConnectionClosed:
        pass


def test_one_token_keeps_its_share_and_the_owner_is_served(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = paired_with_command_line(node, port, TAB_ADDRESSES[0])

    async def crowd_of_one_token():
        tabs = await asyncio.gather(*(opened(port, token, TAB_ADDRESSES[n % len(TAB_ADDRESSES)])
                                      for n in range(SOCKETS)))
        assert sorted(told for _, told in tabs) == sorted(["state"] * SHARE + [PLACES_TAKEN] * (SOCKETS - SHARE))
        for tab, told in tabs:
            if told != "state":
                await asyncio.wait_for(closed_by_node(tab), LIMIT)
        open_tabs = [tab for tab, told in tabs if told == "state"]
        readers = [asyncio.create_task(closed_by_node(tab)) for tab in open_tabs]

        # Meanwhile the owner's command line pairs another phone, which authenticates and is answered, and
        # the hook posts are answered.
        other = paired_with_command_line(node, port, OTHER_PHONE)
        phone = await authenticated(port, other, OTHER_PHONE)
        assert request_from(OTHER_PHONE, port, "GET", "/api/info")[0] == 200
        assert hook_post_answered(port)
        await asyncio.wait_for(await phone.ping(), LIMIT)

        # The token's share stays taken: one more tab is let go, and one comes in once a place is given back.
        late, told = await opened(port, token, TAB_ADDRESSES[1])
        assert told == PLACES_TAKEN
        await asyncio.wait_for(closed_by_node(late), LIMIT)
        assert not any(reader.done() for reader in readers)
        await open_tabs[0].close()
        again = await retried_until_kept(port, token)
        await again.close()

        await phone.close()
        await asyncio.gather(*(tab.close() for tab in open_tabs[1:]))
        await asyncio.gather(*readers)

    asyncio.run(crowd_of_one_token())
    assert node.stop() == 0


async def retried_until_kept(port, token):
    """A tab of the token that stays once the node has taken back the place of one that left: the node
    counts the place back when that tab's thread ends, which may be a moment after the tab saw it closed."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + LIMIT
    while loop.time() < deadline:
        tab, told = await opened(port, token, TAB_ADDRESSES[2])
        if told == "state":
            return tab
        await tab.close()
    raise AssertionError("no place of the token was given back")


def shells_of(pid):
    """The shells (SHELL is bash here) that the process with `pid` started."""
    shells = []
    for entry in Path("/proc").iterdir():
        try:
            if (entry.name.isdigit() and int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == pid
                    and (entry / "comm").read_text().strip() == "bash"):
                shells.append(int(entry.name))
        except OSError:
            pass  # a process that ended meanwhile
    return shells


def refused_tab_hears(port, token):
    """What a tab that sends its auth and then commands, all in one write with its upgrade, hears until the node
    closes it."""
    commands = [{"type": "auth", "token": token}, {"type": "node.rename", "name": "다른 이름"}]
    commands += [{"type": "shell.open"}] * 5
    with socket.create_connection(("127.0.0.1", port), timeout=LIMIT, source_address=(TAB_ADDRESSES[3], 0)) as tab:
        tab.sendall(UPGRADE + b"".join(text(json.dumps(command)) for command in commands))
        head, rest = read_head(tab)
        assert head.startswith(b"HTTP/1.1 101")
        return [json.loads(payload) for opcode, payload in frames_until_closed(tab, rest) if opcode == 0x1]


def test_a_tab_past_its_tokens_share_is_let_go_before_it_is_authenticated(tmp_path, started, monkeypatch):
    monkeypatch.setenv("SHELL", "/bin/bash")
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = paired_with_command_line(node, port, TAB_ADDRESSES[0])
    name = json.loads(request_from(TAB_ADDRESSES[0], port, "GET", "/api/info")[1])["name"]

    async def one_tab_too_many():
        tabs = await asyncio.gather(*(authenticated(port, token, TAB_ADDRESSES[n % len(TAB_ADDRESSES)])
                                      for n in range(SHARE)))
        heard = await asyncio.to_thread(refused_tab_hears, port, token)
        assert heard == [{"type": "error", "message": PLACES_TAKEN}]
        # A tab of the token that stays once a place is given back: the node has gone on meanwhile.
        await tabs[0].close()
        again = await retried_until_kept(port, token)
        await again.close()
        await asyncio.gather(*(tab.close() for tab in tabs[1:]))

    asyncio.run(one_tab_too_many())
    assert json.loads(request_from(TAB_ADDRESSES[0], port, "GET", "/api/info")[1])["name"] == name
    assert shells_of(node.process.pid) == []
    wait_for(lambda: "한 기기의 연결이 너무 많음 1개" in node.log(), "the admission report's line")
    assert node.stop() == 0
