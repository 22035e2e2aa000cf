"""`vantle-node run` as a user starts it: a node in the foreground on 127.0.0.1, with its own data, state and
runtime folders, talked to over HTTP as a device would, and stopped by a signal."""
import json
import re
import signal
import socket
import subprocess

import pytest

from nodeproc import LIMIT, NODE, free_port, wait_for

@pytest.fixture
def web(tmp_path):
    folder = tmp_path / "web"
    (folder / "assets").mkdir(parents=True)
    (folder / "index.html").write_text("<app>")
    (folder / "app.js").write_text("js")
    (folder / "assets" / "x.js").write_text("asset")
    (tmp_path / "secret.txt").write_text("secret")
    return folder


def test_serves_a_device_and_stops_cleanly_on_sigterm(tmp_path, started, web):
    node = started(tmp_path, "--port", "0", "--web", str(web))
    port = node.wait_for_port()
    assert port > 0

    status, headers, body = node.request("GET", "/api/info")
    assert status == 200 and headers["Content-Type"] == "application/json"
    info = json.loads(body)
    identity = json.loads((node.folder / "node.json").read_text())
    assert info["nodeID"] == identity["id"] and info["name"] == identity["name"]
    assert info["version"] == "1.3.0" and info["protocolVersion"] == 1

    # The log names where the node listens and, with no device paired yet, a code to pair with.
    log = wait_for(lambda: "(5분)" in node.log() and node.log(), "the pairing code in the log")
    assert f"127.0.0.1:{port}에서 듣고 있어요" in log
    code = re.search(r"이 코드를 입력하세요: (\d{6}) \(5분\)", log).group(1)
    assert node.request("POST", "/api/pair", json.dumps({"code": "x"}))[0] == 401
    status, _, body = node.request("POST", "/api/pair", json.dumps({"code": f" {code} ", "name": "폰"}))
    assert status == 200, body.decode()
    paired = json.loads(body)
    assert paired["nodeID"] == info["nodeID"] and len(paired["token"]) == 43
    assert "새 기기를 짝지었어요: 폰" in node.log()
    stored = json.loads((node.folder / "devices.json").read_text())
    assert [device["name"] for device in stored] == ["폰"]
    assert paired["token"] not in (node.folder / "devices.json").read_text()

    secret = (node.folder / "admin.secret").read_text().strip()
    assert re.fullmatch(r"[0-9a-f]{64}", secret)
    assert (node.folder / "admin.secret").stat().st_mode & 0o777 == 0o600

    assert node.request("GET", "/")[2] == b"<app>"
    assert node.request("GET", "/settings")[2] == b"<app>"
    status, headers, body = node.request("GET", "/assets/x.js")
    assert (status, body) == (200, b"asset")
    assert headers["Cache-Control"] == "public, max-age=31536000, immutable"
    assert headers["Content-Type"] == "text/javascript; charset=utf-8"
    status, headers, body = node.request("HEAD", "/app.js")
    assert (status, body, headers["Content-Length"]) == (200, b"", "0")
    assert node.request("GET", "/missing.js")[:3:2] == (404, "없는 파일이에요".encode())
    assert node.request("GET", "/../secret.txt")[:3:2] == (404, "없는 파일이에요".encode())
    assert node.request("PUT", "/")[:3:2] == (404, "없는 경로예요".encode())
    assert node.request("GET", "/api/nothing")[:3:2] == (404, "없는 API예요".encode())

    hook_folders = list((tmp_path / "runtime").glob("vantle-hooks-*"))
    assert len(hook_folders) == 1

    assert node.stop() == 0
    assert node.process.stdout.read() == b""
    # run.json stays behind; this run's hook settings go.
    assert json.loads((node.folder / "run.json").read_text()) == {"address": "127.0.0.1", "port": port}
    assert not hook_folders[0].exists()
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGHUP])
def test_other_stop_signals_end_it_with_zero(tmp_path, started, signal_number):
    node = started(tmp_path, "--port", "0")
    node.wait_for_port()
    assert node.request("GET", "/")[2].decode().startswith("Vantle Code 노드가 돌고 있어요.")
    assert node.stop(signal_number) == 0


def test_one_node_per_data_directory_and_per_port(tmp_path, started):
    first = started(tmp_path, "--port", "0")
    port = first.wait_for_port()

    same_data = started(tmp_path, "--port", "0")
    assert same_data.process.wait(timeout=LIMIT) == 1
    assert "이 데이터 폴더를 쓰는 노드가 이미 켜져 있어요" in same_data.log()

    other = tmp_path / "other"
    other.mkdir()
    same_port = started(other, "--port", str(port))
    assert same_port.process.wait(timeout=LIMIT) == 1
    assert same_port.log().startswith("노드를 켜지 못했어요: bind")

    assert json.loads((first.folder / "run.json").read_text()) == {"address": "127.0.0.1", "port": port}
    assert first.request("GET", "/api/info")[0] == 200
    assert first.stop() == 0


def test_listens_where_it_is_told_and_logs_to_its_file(tmp_path, started):
    bad = started(tmp_path, "--listen", "localhost", "--port", "0")
    assert bad.process.wait(timeout=LIMIT) == 1
    assert bad.log().startswith("노드를 켜지 못했어요: ")

    free = free_port()
    extra = tmp_path / "extra"
    extra.mkdir()
    node = started(tmp_path, "--port", str(free), "--listen", "127.0.0.1", "--log", "--root", str(extra))
    assert node.wait_for_port() == free
    log_file = tmp_path / "state" / "Vantle Node" / "node.log"
    wait_for(lambda: log_file.exists() and "(5분)" in log_file.read_text(), "the log file")
    assert node.stop() == 0
    assert node.log() == ""
    assert f"127.0.0.1:{free}에서 듣고 있어요" in log_file.read_text()
    assert f"화면이 고를 수 있는 폴더: {tmp_path}, /, {extra}\n" in log_file.read_text()


def test_carried_environment_moves_the_data_directory(tmp_path, started):
    chosen = tmp_path / "chosen"
    node = started(tmp_path, "--env", f"VANTLE_NODE_DIR={chosen}", "--port", "0")
    node.folder = chosen
    node.wait_for_port()
    assert (chosen / "node.json").exists()
    assert not (tmp_path / "data").exists()
    assert node.stop() == 0


def test_usage_and_unknown_commands(tmp_path):
    plain = subprocess.run([NODE], capture_output=True, text=True, timeout=LIMIT)
    assert plain.returncode == 0 and plain.stderr == ""
    assert plain.stdout.startswith("사용법:\n  vantle-node run [--port 7780]")
    assert plain.stdout.endswith("VANTLE_NET_PATH(vantle-net 위치)\n")
    assert len(plain.stdout.split("\n")) == 37

    for unknown in (["help"], ["Version"], ["--port", "9000"]):
        run = subprocess.run([NODE, *unknown], capture_output=True, text=True, timeout=LIMIT)
        assert (run.returncode, run.stdout, run.stderr) == (2, plain.stdout, "")
