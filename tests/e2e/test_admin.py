"""The command line's clients of a running node's admin API: `pair` fetches a code that pairs a device,
`rename` renames the node as devices see it; both find the node by --port or by its run.json."""
import json
import subprocess

from test_run import LIMIT, NODE, started  # noqa: F401 (started is a fixture)


def command(node, *arguments):
    return subprocess.run(
        [NODE, *arguments],
        env=node.environment,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=LIMIT * 2,
    )


def test_pair_prints_a_code_that_pairs_a_device_and_only_the_newest_counts(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    first = command(node, "pair", "--port", str(port))
    second = command(node, "pair")  # the port that run.json records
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
    refused = command(node, "pair", "--port", str(port))
    assert refused.returncode == 1 and refused.stdout == b""
    assert refused.stderr.decode() == (
        f"노드(포트 {port})에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요.\n"
    )

    secret.unlink()
    missing = command(node, "pair", "--port", str(port))
    assert (missing.returncode, missing.stderr.decode()) == (1, "노드를 한 번 켠 뒤에 다시 해 주세요.\n")

    outside = command(node, "pair", "--port", "70000")
    assert (outside.returncode, outside.stderr.decode()) == (1, "포트는 1~65535예요: 70000\n")


def test_rename_renames_the_node_as_its_info_shows(tmp_path, started):
    node = started(tmp_path, "--port", "0")
    port = node.wait_for_port()

    done = command(node, "rename", "--port", str(port), "연구실", "PC")
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode() == "이 기기 이름을 '연구실 PC'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.\n"
    status, _, body = node.request("GET", "/api/info")
    assert status == 200 and json.loads(body)["name"] == "연구실 PC"
    assert json.loads((node.folder / "node.json").read_text())["name"] == "연구실 PC"

    refused = command(node, "rename", "--port", str(port), "x" * 41)
    assert refused.returncode == 1
    assert refused.stderr.decode() == (
        '1~40자 이름이 필요해요: vantle-node rename <이름> (예: vantle-node rename "연구실 PC")\n'
    )
    assert json.loads(node.request("GET", "/api/info")[2])["name"] == "연구실 PC"
