"""The version subcommand, run as a user would run the built executable."""
import os
import re
import subprocess

from nodeproc import NODE


def test_version_prints_one_line_and_touches_no_data_directory(tmp_path):
    blocked = tmp_path / "file-not-folder"
    blocked.write_text("")
    environment = dict(os.environ, VANTLE_NODE_DIR=str(blocked / "data"))

    run = subprocess.run([NODE, "version"], env=environment, capture_output=True, text=True, timeout=30)

    assert run.returncode == 0
    assert run.stderr == ""
    assert re.fullmatch(r"vantle-node 1\.3\.0 \([^()]+, protocol 1\)\n", run.stdout)
    assert not (blocked / "data").exists()
