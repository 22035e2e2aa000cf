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
    ("VantleNodeKit/Node/Files.cpp", '#include "Platform/posix/DescriptorNumber.h"\n',
     'VantleNodeKit/Node/Files.cpp:1: "Platform/posix/DescriptorNumber.h" is a system body\'s own header'),
    ("Platform/Process.h", "#pragma once\n// Waits for the child.\nstruct Process { pid_t id; };\n",
     "Platform/Process.h:3: POSIX type `pid_t` in a Platform header"),
    ("Platform/Status.h", 'const char* name = "x"; /* a\n comment */ bool of(const struct  stat& s);\n',
     "Platform/Status.h:2: POSIX type `struct  stat` in a Platform header"),
    ("Platform/Socket.h", "int receive(sockaddr_in* from);\n",
     "Platform/Socket.h:1: POSIX type `sockaddr_in` in a Platform header"),
])
def test_a_fault_is_refused_with_its_file_and_line(tmp_path, relative, text, fault):
    code, lines = check(tmp_path, {relative: text})
    assert code == 1
    assert len(lines) == 1 and lines[0].startswith(fault), lines


NODE_HEADER = "struct Workspace { std::string folderPath; std::filesystem::path store; };\n" \
              "struct Paths { static constexpr const char* lockName = \"node.lock\"; };\n" \
              "struct Executable { static std::string siblingOf(std::string_view name); };\n"


# Paths made from narrow text above Platform: each fault in a file beside a header of the node's, whose members
# and functions count as what they are declared.
@pytest.mark.parametrize("text, fault", [
    ("bool has(const std::string& path) {\n  return std::filesystem::exists(path);\n}\n",
     "Node/Add.cpp:2: narrow text given to std::filesystem::exists"),
    ("namespace fs = std::filesystem;\nbool in(const Workspace& w) {\n  return fs::is_directory(w.folderPath, e);\n}\n",
     "Node/Add.cpp:3: narrow text given to std::filesystem::is_directory"),
    ("bool near() { return std::filesystem::exists(Executable::siblingOf(\"vantle-net\")); }\n",
     "Node/Add.cpp:1: narrow text given to std::filesystem::exists"),
    ("std::string text(const std::filesystem::path& file) {\n  return file.filename().string();\n}\n",
     "Node/Add.cpp:2: `string()` gives a path's text"),
    ("auto t = entry->path().generic_string();\n", "Node/Add.cpp:1: `generic_string()` gives a path's text"),
    ("auto p = std::filesystem::path(name);\n", "Node/Add.cpp:1: a path constructed from a value"),
    ("auto p = fs::path{name};\n", "Node/Add.cpp:1: a path constructed from a value"),
    ("void f(std::string_view root) {\n  const std::filesystem::path folder = root;\n}\n",
     "Node/Add.cpp:2: a path declared with narrow text as its value"),
    ("auto f(const std::filesystem::path& folder, const std::string& name) { return folder / name; }\n",
     "Node/Add.cpp:1: narrow text on a side of `/`"),
    ("auto f(const std::filesystem::path& folder, int id) { return folder / std::string(\"x\") ; }\n",
     "Node/Add.cpp:1: narrow text on a side of `/`"),
    ("auto f(const std::filesystem::path& home) { return home / \"자료\"; }\n",
     "Node/Add.cpp:1: narrow text on a side of `/`"),
    ("void f() {\n  std::optional<std::filesystem::path> web;\n  if (const auto given = Executable::siblingOf(\"w\"))\n"
     "    web = *given;\n}\n", "Node/Add.cpp:4: narrow text assigned to a path"),
])
def test_a_path_from_narrow_text_is_refused_above_platform(tmp_path, text, fault):
    code, lines = check(tmp_path, {"VantleNodeKit/Node/Workspace.h": NODE_HEADER, "VantleNodeKit/Node/Add.cpp": text})
    assert code == 1
    assert len(lines) == 1 and lines[0].startswith("VantleNodeKit/" + fault), lines


def test_paths_through_the_utf8_helper_pass(tmp_path):
    code, lines = check(tmp_path, {
        "VantleNodeKit/Node/Workspace.h": NODE_HEADER,
        "VantleNodeKit/Node/Add.cpp":
            "bool has(const std::string& path, const Workspace& w, const std::filesystem::path& data, int n) {\n"
            "  const std::filesystem::path folder = pathFromUTF8(path) / \"net\";\n"
            "  const std::filesystem::path lock = data / Paths::lockName;\n"
            "  // std::filesystem::exists(path) and file.string() in a comment are no code\n"
            "  const std::string shown = utf8Text(folder) + \"/\" + path + \"a/b.string()\";\n"
            "  return std::filesystem::exists(pathFromUTF8(w.folderPath)) && !w.store.empty() && n / 2 > 0\n"
            "      && std::filesystem::is_directory(std::filesystem::path()) && shown.size() / 2;\n"
            "}\n",
        # Platform makes paths from text itself, behind the helper.
        "Platform/win32/WidePath.cpp": "std::string text(const std::filesystem::path& p) { return p.string(); }\n",
        "tests/Node/AddTests.cpp": "auto p = std::filesystem::path(name).string();\n",
    })
    assert lines == []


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
        "tests/Platform/FileTests.cpp": "#include <sys/stat.h>\n#include <gtest/gtest.h>\n"
                                        '#include "Platform/posix/DescriptorNumber.h"\n',
        "Platform/posix/Socket.cpp": '#include "Platform/posix/DescriptorNumber.h"\n',
        "Platform/posix/DescriptorNumber.h": "constexpr int descriptorOf(SystemHandle handle);\npid_t child;\n",
        "Platform/Process.h": "// Ends the group (kill(-pid_t, ...)); \"struct stat\" is no type here.\n"
                              "/* mode_t\n   off_t */ struct Process { ProcessID pidOfChild; };\n"
                              'const char* text = "ssize_t";\n',
    })
    assert lines == []
