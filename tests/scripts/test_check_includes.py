"""The include check on a small tree of its own: each rule refuses its fault, names file and line, and lets
the same include pass where it belongs."""

import os
import pathlib
import subprocess
import sys

import pytest

CHECK = pathlib.Path(os.environ.get("VANTLE_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / "scripts/check-includes.py"


def check(root, files):
    for relative, text in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stderr.splitlines()


@pytest.mark.parametrize("relative, text, fault", [
    ("VantleNodeKit/Net/Mesh.cpp", "#include <string>\n#include <unistd.h>\n",
     "VantleNodeKit/Net/Mesh.cpp:2: system header <unistd.h> outside Platform/posix/"),
    ("Platform/Log.cpp", "#include <sys/stat.h>\n", "Platform/Log.cpp:1: system header <sys/stat.h>"),
    ("VantleNodeKit/Net/Mesh.cpp", '#include "../Node/Info.h"\n',
     'VantleNodeKit/Net/Mesh.cpp:1: "../Node/Info.h" climbs out of its folder'),
    ("tests/Core/ThingTests.cpp", '#include "../Fixture.h"\n', 'tests/Core/ThingTests.cpp:1: "../Fixture.h" climbs'),
    ("VantleNodeKit/Net/Mesh.cpp", '#include "VantleNodeKit/Node/Info.h"\n',
     'VantleNodeKit/Net/Mesh.cpp:1: "VantleNodeKit/Node/Info.h" is in VantleNodeKit/Node, which VantleNodeKit/Net'),
    ("Wire/Message.h", '#include "Core/Session.h"\n', 'Wire/Message.h:1: "Core/Session.h" is in Core, which Wire'),
])
def test_a_fault_is_refused_with_its_file_and_line(tmp_path, relative, text, fault):
    code, lines = check(tmp_path, {relative: text})
    assert code == 1
    assert len(lines) == 1 and lines[0].startswith(fault), lines


def test_what_belongs_passes(tmp_path):
    code, lines = check(tmp_path, {
        "Platform/posix/File.cpp": "#include <fcntl.h>\n#include <sys/stat.h>\n",
        "Platform/win32/File.cpp": "#include <windows.h>\n",
        "Core/Chat.cpp": "#include <vector>\n#include <nlohmann/json.hpp>\n#include <unicode/unistr.h>\n"
                         '#include "Platform/Failure.h"\n',
        "VantleNodeKit/Node/Node.cpp": '#include "Core/Chat.h"\n#include "VantleNodeKit/Transport/Socket.h"\n'
                                       '#include "Hosting/Terminal.h"\n',
        "VantleNodeKit/Node/Hosting/Terminal.h": "",
        "VantleNodeKit/CommandLine/Run.cpp": '#include "Platform/Try.h"\n',
        "tests/Platform/FileTests.cpp": "#include <sys/stat.h>\n#include <gtest/gtest.h>\n",
    })
    assert lines == []
