#!/usr/bin/env python3
"""Keeps the tree's layers as the README's Layout describes them, before anything is built.

Three rules, each reported as `file:line: what`:
- The operating system is reached only from Platform/posix/ (and a later Platform/win32/): elsewhere in
  the libraries an angle-bracket include names a standard C++ header or a portable dependency's, nothing
  else. Tests, benchmarks and fuzz targets may include system headers: they set up what they test (raw
  sockets, umasks, child processes) and are never part of the node.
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


def faults_of(root, source):
    relative = source.relative_to(root).as_posix()
    library = library_of(relative)
    for number, text in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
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
