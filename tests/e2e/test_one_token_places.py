"""One device token holds at most 64 places, its WebSockets counted from their authentication on: a tab that
opens WebSockets in a loop from several addresses keeps 64, each one past them is told why and closed, and
meanwhile the command line pairs another phone, which is served, and so are the hook posts."""
import asyncio
import json

import websockets

from nodeproc import LIMIT
from test_crowded_places import authenticated
from test_hostile_peers import paired_with_command_line, request_from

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


async def read_until_closed(device, heard):
    """Records the types and errors the node sends until it closes the connection."""
    try:
        async for message in device:
            decoded = json.loads(message)
            heard.append(decoded.get("message") if decoded["type"] == "error" else decoded["type"])
    except websockets.ConnectionClosed:
        pass


def test_one_token_keeps_its_share_and_the_owner_is_served(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()
    token = paired_with_command_line(node, port, TAB_ADDRESSES[0])

    async def crowd_of_one_token():
        tabs = await asyncio.gather(*(authenticated(port, token, TAB_ADDRESSES[n % len(TAB_ADDRESSES)])
                                      for n in range(SOCKETS)))
        heard = [[] for _ in tabs]
        readers = [asyncio.create_task(read_until_closed(tab, seen)) for tab, seen in zip(tabs, heard)]
        closed = lambda: sum(reader.done() for reader in readers)
        deadline = asyncio.get_running_loop().time() + LIMIT
        while closed() < SOCKETS - SHARE and asyncio.get_running_loop().time() < deadline:
            await asyncio.sleep(0.1)
        assert closed() == SOCKETS - SHARE
        assert all(PLACES_TAKEN in seen for seen, reader in zip(heard, readers) if reader.done())

        # Meanwhile the owner's command line pairs another phone, which authenticates and is answered, and
        # the hook posts are answered.
        other = paired_with_command_line(node, port, OTHER_PHONE)
        phone = await authenticated(port, other, OTHER_PHONE)
        assert request_from(OTHER_PHONE, port, "GET", "/api/info")[0] == 200
        assert hook_post_answered(port)
        await asyncio.wait_for(await phone.ping(), LIMIT)

        # The token's share stays taken: one more tab is let go, and one comes in once a place is given back.
        late = await authenticated(port, token, TAB_ADDRESSES[1])
        seen = []
        await asyncio.wait_for(read_until_closed(late, seen), LIMIT)
        assert PLACES_TAKEN in seen
        open_tabs = [tab for tab, reader in zip(tabs, readers) if not reader.done()]
        assert len(open_tabs) == SHARE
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
        tab = await authenticated(port, token, TAB_ADDRESSES[2])
        try:
            # A tab let go is closed before the node reads its ping: only one that stays hears a pong.
            pong = await tab.ping()
            await asyncio.wait_for(pong, LIMIT)
            return tab
        except websockets.ConnectionClosed:
            await tab.close()
    raise AssertionError("no place of the token was given back")
