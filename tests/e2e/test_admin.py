"""The command line's clients of a running node's admin API: `pair` fetches a code that pairs a device,
`rename` renames the node as devices see it, and `import`, `join`, `invite`, `control` and `port` ask the node
for their work; all find the node by --port or by its run.json, on the address it records there."""
import http.client
import json
import os
import socket
import uuid
from pathlib import Path

import pytest

from nodeproc import FAKE_CLAUDE, command, free_port, user_environment, wait_for

MESH_HELPER = Path(os.environ["VANTLE_SOURCE_DIR"]) / "tests" / "fakes" / "mesh-helper"

PORT_USAGE = "사용법: vantle-node port open <기기 이름|ID> <포트> [--label 이름] | port list | port close <id|로컬 포트>"
UNKNOWN = "알 수 없는 명령이에요. vantle-node만 치면 사용법이 나와요."


def test_pair_prints_a_code_that_pairs_a_device_and_only_the_newest_counts(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    first = node.command("pair", "--port", str(port))
    second = node.command("pair")  # the port that run.json records
    for done in (first, second):
        assert done.returncode == 0, done.stderr.decode()
    codes = [done.stdout.decode().removeprefix("짝짓기 코드: ").removesuffix(" (5분 동안 한 번)\n") for done in (first, second)]
    assert all(len(code) == 6 and code.isdigit() for code in codes), codes

    status, _, body = node.request("POST", "/api/pair", json.dumps({"code": codes[1], "name": "폰"}))
    assert status == 200, body.decode()
    assert len(json.loads(body)["token"]) == 43
    if codes[0] != codes[1]:
        assert node.request("POST", "/api/pair", json.dumps({"code": codes[0]}))[0] != 200


def test_pair_without_the_nodes_secret_or_its_node_says_so(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    # A secret that is not the running node's is refused there, and told like no node at all.
    secret = node.folder / "admin.secret"
    secret.write_text("b" * 64)
    refused = node.command("pair", "--port", str(port))
    assert refused.returncode == 1 and refused.stdout == b""
    assert refused.stderr.decode() == (
        f"노드(포트 {port})에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요.\n"
    )

    secret.unlink()
    missing = node.command("pair", "--port", str(port))
    assert (missing.returncode, missing.stderr.decode()) == (1, "노드를 한 번 켠 뒤에 다시 해 주세요.\n")

    outside = node.command("pair", "--port", "70000")
    assert (outside.returncode, outside.stderr.decode()) == (1, "포트는 1~65535예요: 70000\n")


def test_rename_renames_the_node_as_its_info_shows(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    done = node.command("rename", "--port", str(port), "연구실", "PC")
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode() == "이 기기 이름을 '연구실 PC'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.\n"
    status, _, body = node.request("GET", "/api/info")
    assert status == 200 and json.loads(body)["name"] == "연구실 PC"
    assert json.loads((node.folder / "node.json").read_text())["name"] == "연구실 PC"

    refused = node.command("rename", "--port", str(port), "x" * 41)
    assert refused.returncode == 1
    assert refused.stderr.decode() == (
        '1~40자 이름이 필요해요: vantle-node rename <이름> (예: vantle-node rename "연구실 PC")\n'
    )
    assert json.loads(node.request("GET", "/api/info")[2])["name"] == "연구실 PC"


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["port"], PORT_USAGE),
        (["port", "help"], PORT_USAGE),
        (["port", "open", "pc1", "abc"], "기기와 포트가 필요해요: vantle-node port open <기기 이름|ID> <포트> [--label 이름]"),
        (["port", "close"], "닫을 포트 연결이 필요해요: vantle-node port close <id|로컬 포트> (목록은 vantle-node port list)"),
        (["control"], UNKNOWN),
        (["control", "--internet", "start"], UNKNOWN),
        (["join", "--port", "9000"], "초대 코드가 필요해요: vantle-node join <초대 코드>"),
        (["import"], "파일이 필요해요: vantle-node import <workspaces.json>"),
        (["import", "missing.json"], "워크스페이스 목록을 읽지 못했어요 (missing.json): 파일이나 폴더가 없어요"),
    ],
)
def test_commands_refuse_what_asks_nothing_of_the_node(tmp_path, arguments, message):
    done = command(user_environment(tmp_path), *arguments)
    assert (done.returncode, done.stdout, done.stderr.decode()) == (1, b"", message + "\n")


@pytest.mark.parametrize(
    "arguments",
    [["import", "workspaces.json"], ["join", "vantle1.x"], ["invite"], ["control", "start"], ["port", "list"]],
)
def test_commands_without_a_node_say_where_they_looked(tmp_path, arguments):
    environment = user_environment(tmp_path)
    (tmp_path / "workspaces.json").write_text(json.dumps({"version": 2, "workspaces": []}))
    arguments = [str(tmp_path / part) if part.endswith(".json") else part for part in arguments]

    never_ran = command(environment, *arguments)
    assert (never_ran.returncode, never_ran.stderr.decode()) == (1, "노드를 한 번 켠 뒤에 다시 해 주세요.\n")

    folder = tmp_path / "data" / "Vantle Node"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "admin.secret").write_text("s" * 64)
    port = free_port()
    (folder / "run.json").write_text(json.dumps({"port": port}))
    gone = command(environment, *arguments)
    assert (gone.returncode, gone.stdout) == (1, b"")
    assert gone.stderr.decode() == f"노드(포트 {port})에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요.\n"

    outside = command(environment, *arguments, "--port", "-5")
    assert (outside.returncode, outside.stderr.decode()) == (1, "포트는 1~65535예요: -5\n")


def test_import_and_port_list_through_the_running_node(tmp_path, started):
    node = started(tmp_path, "--port", "0", variables={"VANTLE_CLAUDE_PATH": str(FAKE_CLAUDE)})
    node.wait_for_port()
    project = tmp_path / "project"
    project.mkdir()
    listed = tmp_path / "old workspaces.json"
    listed.write_text(json.dumps({
        "version": 1,
        "workspaces": [
            {"id": str(uuid.uuid4()), "name": "project", "folderPath": str(project), "sessionID": str(uuid.uuid4())},
            {"id": str(uuid.uuid4()), "name": "gone", "folderPath": str(tmp_path / "gone"), "sessions": []},
        ],
    }))

    first = node.command("import", str(listed))
    assert (first.returncode, first.stderr) == (0, b"")
    assert first.stdout.decode() == (
        "새 워크스페이스 1개, 새 세션 1개를 가져왔어요.\n이 PC에 폴더가 없는 워크스페이스 1개는 건너뛰었어요.\n"
    )
    saved = json.loads((node.folder / "workspaces.json").read_text())
    assert [workspace["folderPath"] for workspace in saved["workspaces"]] == [str(project)]

    again = node.command("import", str(listed))
    assert again.stdout.decode() == (
        "새 워크스페이스 0개, 새 세션 0개를 가져왔어요.\n이 PC에 폴더가 없는 워크스페이스 1개는 건너뛰었어요.\n"
        "이미 모두 가져온 목록이에요.\n"
    )

    ports = node.command("port", "list")
    assert (ports.returncode, ports.stdout.decode()) == (
        0, "연 포트 연결이 없어요. vantle-node port open <기기 이름|ID> <포트>로 열어요.\n"
    )
    unknown = node.command("port", "close", "abcd")
    assert (unknown.returncode, unknown.stderr.decode()) == (1, "그런 포트 연결이 없어요: abcd\n")


def test_every_client_reaches_a_node_that_listens_on_one_address(tmp_path, started):
    """A node bound to 127.0.0.2 alone is not reachable on 127.0.0.1: the clients, and the mesh helper, call
    the address that run.json records."""
    folder = tmp_path / "data" / "Vantle Node"
    launches = tmp_path / "launches"
    ready = json.dumps({"event": "ready", "local": "127.0.0.1:1"}) + "\n"
    script = {
        "join": [
            {"record": str(launches)},
            {"write": [str(folder / "net" / "control.json"), json.dumps({"controlURL": "http://127.0.0.2:8443"})]},
            {"out": ready},
            {"waitInput": True},
        ],
        "control": [{"record": str(launches)}, {"out": json.dumps({"event": "ready"}) + "\n"}, {"waitInput": True}],
        "control invite": [{"out": json.dumps({"code": "vantle1.e2e", "expiresAt": "soon"}) + "\n"}],
    }
    node = started(
        tmp_path, "--listen", "127.0.0.2", "--port", "0",
        variables={"VANTLE_NET_PATH": str(MESH_HELPER), "MESH_HELPER_SCRIPT": json.dumps(script)},
    )
    port = node.wait_for_port()
    assert json.loads((folder / "run.json").read_text()) == {"address": "127.0.0.2", "port": port}
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    project = tmp_path / "project"
    project.mkdir()
    listed = tmp_path / "workspaces.json"
    listed.write_text(json.dumps({"version": 2, "workspaces": [
        {"id": str(uuid.uuid4()), "name": "project", "folderPath": str(project), "sessions": []},
    ]}))

    def succeeds(*arguments):
        done = node.command(*arguments)
        assert (done.returncode, done.stderr.decode()) == (0, ""), arguments
        return done.stdout.decode()

    def refused(*arguments):
        done = node.command(*arguments)
        assert (done.returncode, done.stdout) == (1, b""), arguments
        return done.stderr.decode()

    assert succeeds("pair").startswith("짝짓기 코드: ")
    assert succeeds("pair", "--port", str(port)).startswith("짝짓기 코드: ")
    assert succeeds("rename", "연구실", "PC") == "이 기기 이름을 '연구실 PC'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.\n"
    assert succeeds("import", str(listed)) == "새 워크스페이스 1개, 새 세션 0개를 가져왔어요.\n"
    assert succeeds("port", "list") == "연 포트 연결이 없어요. vantle-node port open <기기 이름|ID> <포트>로 열어요.\n"
    assert refused("port", "close", "abcd") == "그런 포트 연결이 없어요: abcd\n"

    assert succeeds("join", "vantle1.abc").startswith("기기 네트워크에 들어왔어요. 이 기기 이름: ")
    joined = json.loads(launches.read_text().splitlines()[0])["argv"]
    assert joined[joined.index("--node") + 1] == f"127.0.0.2:{port}"
    assert refused("port", "open", "pc1", "3000") == "기기 네트워크에 그런 기기가 없어요: pc1\n"
    assert succeeds("control", "start") == (
        "이 기기를 제어 PC로 켰어요: http://127.0.0.2:8443\n다른 기기를 들이려면 vantle-node invite로 초대 코드를 만드세요.\n"
    )
    assert succeeds("invite") == (
        "초대 코드: vantle1.e2e\nsoon까지 한 번 쓸 수 있어요. 들어올 기기에서 vantle-node join <초대 코드>를 실행하세요.\n"
    )


def test_a_client_started_as_soon_as_the_port_answers_finds_the_node(tmp_path, started):
    """run.json is in place before anyone can reach the node: a script that waits for the port and then runs
    `pair --port` calls the address the node listens on, not the loopback default, and the code it gets pairs a
    device."""
    for attempt in range(3):
        home = tmp_path / str(attempt)
        home.mkdir()
        port = free_port()

        def reachable():
            try:
                socket.create_connection(("127.0.0.2", port), timeout=5).close()
                return True
            except OSError:
                return False

        node = started(home, "--listen", "127.0.0.2", "--port", str(port),
                       variables={"VANTLE_CLAUDE_PATH": str(FAKE_CLAUDE)})
        wait_for(reachable, "the port")
        done = node.command("pair", "--port", str(port))
        assert (done.returncode, done.stderr.decode()) == (0, ""), attempt
        code = done.stdout.decode().removeprefix("짝짓기 코드: ").removesuffix(" (5분 동안 한 번)\n")
        connection = http.client.HTTPConnection("127.0.0.2", port, timeout=30)
        connection.request("POST", "/api/pair", body=json.dumps({"code": code, "name": "폰"}))
        assert connection.getresponse().status == 200, attempt
        connection.close()
        assert node.stop() == 0
