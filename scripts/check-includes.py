#!/usr/bin/env python3
"""Keeps the tree's layers as the README's Layout describes them, before anything is built.

Four rules, each reported as `file:line: what`:
- The operating system is reached only from Platform/posix/ (and a later Platform/win32/): elsewhere in
  the libraries an angle-bracket include names a standard C++ header or a portable dependency's, nothing
  else, and no include names a header of those folders. Tests, benchmarks and fuzz targets may do both:
  they set up what they test (raw sockets, umasks, child processes) and are never part of the node.
- Platform's own headers, which a later Platform/win32/ gives other bodies, name no POSIX type: a
  descriptor is a SystemHandle, a process a ProcessID. Comments and strings are not read.
- No include climbs out of its folder (`"../`): a file names what it includes from an include root.
- A library includes only its own folder and the libraries below it (the README's layer diagram).

Usage: check-includes.py [source root]; exits 1 when a rule is broken.
"""

import pathlib
import re
import sys

LIBRARY_FOLDERS = ["Platform", "Core", "Wire", "VantleNodeKit", "vantle_node"]
OTHER_FOLDERS = ["tests", "bench", "fuzz"]
SYSTEM_FOLDERS = ["Platform/posix", "Platform/win32"]

# Each library and the libraries it uses directly; what those use, it may use too.
LAYERS = {
    "Platform": [],
    "Core": ["Platform"],
    "Wire": ["Platform"],
    "VantleNodeKit/Transport": ["Platform"],
    "VantleNodeKit/WireBuilders": ["Core", "Wire"],
    "VantleNodeKit/Net": ["VantleNodeKit/Transport", "Wire"],
    "VantleNodeKit/Node": ["VantleNodeKit/Net", "VantleNodeKit/Transport", "VantleNodeKit/WireBuilders", "Core", "Wire"],
    "VantleNodeKit/CommandLine": ["VantleNodeKit/Node"],
    "vantle_node": ["VantleNodeKit/CommandLine"],
}

STANDARD_HEADERS = set("""
    algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
    condition_variable coroutine deque exception execution expected filesystem flat_map flat_set format
    forward_list fstream functional future generator initializer_list iomanip ios iosfwd iostream istream
    iterator latch limits list locale map mdspan memory memory_resource mutex new numbers numeric optional
    ostream print queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
    span spanstream sstream stack stacktrace stdexcept stdfloat stop_token streambuf string string_view
    strstream syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef
    cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

# Dependencies whose headers are the same on every system the node builds for.
PORTABLE_DEPENDENCIES = re.compile(
    r"(nlohmann/.*|simdjson\.h|vterm(_keycodes)?\.h|cmark-gfm.*\.h|unicode/.*|gtest/.*|gmock/.*|benchmark/.*)$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

POSIX_TYPES = re.compile(
    r"\b(pid_t|mode_t|uid_t|gid_t|off_t|ssize_t|socklen_t|dev_t|ino_t|nlink_t|sigset_t|pthread_t|pollfd|termios"
    r"|winsize|sockaddr\w*|in_addr|in_port_t|epoll_event|dirent|DIR)\b|\bstruct\s+stat\b")

# What the compiler reads of a line: comments, strings and characters blanked (a block comment may
# span lines, so the state goes from one line to the next).
CODE = re.compile(r'//.*|/\*.*?(\*/|$)|"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'')


def library_of(path):
    """The library folder a path inside the tree belongs to, the longest that holds it."""
    holders = [folder for folder in LAYERS if path == folder or path.startswith(folder + "/")]
    return max(holders, key=len) if holders else None


def reachable(library):
    seen, pending = {library}, [library]
    while pending:
        for lower in LAYERS[pending.pop()]:
            if lower not in seen:
                seen.add(lower)
                pending.append(lower)
    return seen


def is_portable(header):
    return header in STANDARD_HEADERS or PORTABLE_DEPENDENCIES.match(header) is not None


def may_reach_the_system(relative):
    return any(relative.startswith(folder + "/") for folder in SYSTEM_FOLDERS)


def is_portable_platform_header(relative):
    return relative.startswith("Platform/") and relative.endswith(".h") and not may_reach_the_system(relative)


def code_of(lines):
    """Each line with its comments and literals blanked."""
    in_comment = False
    for text in lines:
        if in_comment:
            end = text.find("*/")
            if end < 0:
                yield ""
                continue
            text, in_comment = " " * (end + 2) + text[end + 2:], False
        code = []
        at = 0
        for match in CODE.finditer(text):
            code.append(text[at:match.start()])
            if match.group(0).startswith("/*") and not match.group(0).endswith("*/"):
                in_comment = True
            at = match.end()
        code.append(text[at:])
        yield " ".join(code)


def faults_of(root, source):
    relative = source.relative_to(root).as_posix()
    library = library_of(relative)
    lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
    if is_portable_platform_header(relative):
        for number, code in enumerate(code_of(lines), 1):
            for shape in POSIX_TYPES.finditer(code):
                yield f"{relative}:{number}: POSIX type `{shape.group(0)}` in a Platform header; name it by a Platform type"
    for number, text in enumerate(lines, 1):
        include = INCLUDE.match(text)
        if not include:
            continue
        bracket, name = include.groups()
        where = f"{relative}:{number}"
        if bracket == "<":
            if not library or may_reach_the_system(relative) or is_portable(name):
                continue
            yield f"{where}: system header <{name}> outside Platform/posix/; reach it through a Platform type"
            continue
        if name.startswith("../") or "/../" in name:
            yield f"{where}: \"{name}\" climbs out of its folder; include it from an include root"
            continue
        if library and may_reach_the_system(name) and not may_reach_the_system(relative):
            yield f"{where}: \"{name}\" is a system body's own header; reach it through a Platform type"
            continue
        if library is None or (source.parent / name).exists():
            continue
        included = library_of(name)
        if included and included not in reachable(library):
            yield f"{where}: \"{name}\" is in {included}, which {library} does not stand on"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    faults = []
    for folder in LIBRARY_FOLDERS + OTHER_FOLDERS:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix in (".h", ".cpp") and source.is_file():
                faults.extend(faults_of(root, source))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
