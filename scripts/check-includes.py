#!/usr/bin/env python3
"""Keeps the tree's layers as the README's Layout describes them, before anything is built.

Five rules, each reported as `file:line: what`:
- The operating system is reached only from Platform/posix/ (and a later Platform/win32/): elsewhere in
  the libraries an angle-bracket include names a standard C++ header or a portable dependency's, nothing
  else, and no include names a header of those folders. Tests, benchmarks and fuzz targets may do both:
  they set up what they test (raw sockets, umasks, child processes) and are never part of the node.
- Platform's own headers, which a later Platform/win32/ gives other bodies, name no POSIX type: a
  descriptor is a SystemHandle, a process a ProcessID. Comments and strings are not read.
- No include climbs out of its folder (`"../`): a file names what it includes from an include root.
- A library includes only its own folder and the libraries below it (the README's layer diagram).
- Above Platform, a std::filesystem::path is made from UTF-8 text only through Platform/UTF8Path.h
  (pathFromUTF8), and turned back into text only through it (utf8Text, utf8GenericText): on Windows a path
  made from narrow text, or string() of one, goes through the ANSI code page and breaks every name beyond
  it. Refused: string() and generic_string(); a path constructed from anything; a path declared with narrow
  text as its value or assigned it; narrow text given to a std::filesystem call or either side of `/`.
  Narrow text is a name declared as std::string, std::string_view, std::optional<std::string> or const
  char* (in the file, or as a member or function in a library header; `auto` as its value is),
  std::string(...), or a literal beyond ASCII; a name also declared as a path is left alone, and an ASCII
  literal ("net") is the same text in every code page. A call of the node's own functions that take a
  path is not followed.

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

# What names a path, and what names narrow text, where a name is declared (variables, parameters, members
# and functions alike: a function's name stands for what it returns).
PATH_TYPE = r"(?:std::filesystem::|fs::)path"
PATH_DECLARATION = re.compile(rf"(?:\b|<){PATH_TYPE}>?\s*[&*]{{0,2}}\s*(\w+)\s*[=;,)({{]")
NARROW_DECLARATION = re.compile(
    r"(?:\bstd::(?:string|string_view)|std::optional<std::string>|\bconst\s+char\s*\*)\s*[&*]{0,2}\s*(\w+)"
    r"\s*[=;,)({]")
# A literal beyond ASCII, as code_of(..., keep_literals=True) leaves it.
WIDE_LITERAL = '"\u2026"'
NARROW_START = re.compile(r"std::string(?:_view)?\s*[({]|" + re.escape(WIDE_LITERAL))
NAME = re.compile(r"\s*(?:::)?\s*(\w+)")
MEMBER = re.compile(r"\s*(?:::|\.|->)")
FILESYSTEM_CALL = re.compile(r"(?:\bstd::filesystem::|\bfs::)(\w+)\s*(?:<[^<>]*>)?\s*\(")
PATH_CONSTRUCTION = re.compile(rf"{PATH_TYPE}\s*[({{]\s*[^\s)}}]")
PATH_INITIALISED = re.compile(rf"{PATH_TYPE}\s+\w+\s*(?:=|\(|\{{)")
AUTO_DECLARATION = re.compile(r"\bauto\s*[&*]{0,2}\s*(\w+)\s*=")
# A statement that assigns to a name (a declaration with a value is PATH_INITIALISED's).
ASSIGNMENT = re.compile(r"(?:^|[;{}]|\belse\b|\))\s*(\w+)\s*=(?!=)")
TEXT_OF_PATH = re.compile(r"(?:\.|->)\s*(?:generic_)?string\s*\(\s*\)")
SLASH = re.compile(r"(?<![/*])/(?![/*=])")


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


def code_of(lines, keep_literals=False):
    """Each line with its comments and literals blanked; with keep_literals a string literal stays as ""
    when it is ASCII and as WIDE_LITERAL when it is not."""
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
            if keep_literals and match.group(0).startswith('"'):
                code.append('""' if match.group(0).isascii() else WIDE_LITERAL)
            at = match.end()
        code.append(text[at:])
        yield " ".join(code)


def declared_names(code):
    """The names declared in some code as narrow text, as paths and as ASCII constants ("node.lock", the
    same text in every code page)."""
    narrow, paths, constants = set(), set(), set()
    for line in code:
        paths |= set(PATH_DECLARATION.findall(line))
        for match in NARROW_DECLARATION.finditer(line):
            value = line[match.end() - 1:].lstrip("= ")
            constant = "constexpr" in line[:match.start()] and value.startswith('""')
            (constants if constant else narrow).add(match.group(1))
    return narrow, paths, constants


def only_narrow(narrow, paths, constants):
    """The names that stand for narrow text wherever they are declared."""
    return narrow - paths - constants


def closing(text, at):
    """The index just past the bracket that closes the one at `at`."""
    depth = 0
    for index in range(at, len(text)):
        if text[index] in "([{":
            depth += 1
        elif text[index] in ")]}":
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`."""
    end = closing(text, start) - 1
    pieces, depth, begin = [], 0, start + 1
    for index in range(start + 1, end):
        depth += 1 if text[index] in "([{" else -1 if text[index] in ")]}" else 0
        if text[index] == "," and depth == 0:
            pieces.append(text[begin:index])
            begin = index + 1
    pieces.append(text[begin:end])
    return pieces


class NarrowText:
    """Tells whether an expression of one file begins or ends with narrow text."""

    def __init__(self, local, members, paths):
        """`local`: the file's names of narrow text; `members`: the headers' ones; `paths`: the file's names
        of paths."""
        self.local, self.members, self.paths = local, members, paths

    def name_is_narrow(self, chain):
        parts = re.split(r"\s*(?:::|\.|->)\s*", chain.strip())
        last = parts[-1]
        return last in (self.local if len(parts) == 1 else self.members)

    def starts(self, expression):
        """Whether the operand that begins the expression (names joined by ., -> or ::, each perhaps
        called or indexed) is narrow: what its last name stands for."""
        expression = expression.lstrip(" *&!(")
        if NARROW_START.match(expression):
            return True
        names, at = [], 0
        while (name := NAME.match(expression, at)) is not None:
            names.append(name.group(1))
            at = name.end()
            while at < len(expression) and expression[at:].lstrip()[:1] in ("(", "["):
                at = closing(expression, expression.index(expression[at:].lstrip()[0], at))
            member = MEMBER.match(expression, at)
            if member is None:
                break
            at = member.end()
        return bool(names) and self.name_is_narrow(".".join(names))

    def ends(self, expression):
        """Whether the operand that ends the expression (a name, or a call of one) is narrow."""
        expression = expression.rstrip()
        if expression.endswith(WIDE_LITERAL):
            return True
        if expression.endswith(")"):
            depth = 0
            for index in range(len(expression) - 1, -1, -1):
                depth += {")": 1, "(": -1}.get(expression[index], 0)
                if depth == 0:
                    expression = expression[:index].rstrip()
                    break
        chain = re.search(r"((?:::)?\w+(?:\s*(?:::|\.|->)\s*\w+)*)$", expression)
        return chain is not None and self.name_is_narrow(chain.group(1))


def path_faults(code, narrow):
    """Where a path is made from narrow text, or text taken from a path, in one file's code."""
    for number, line in enumerate(code, 1):
        if line.lstrip().startswith("#"):
            continue
        for match in TEXT_OF_PATH.finditer(line):
            call = match.group(0).lstrip(".->").strip()
            yield number, f"`{call}` gives a path's text in the system's code page; use utf8Text or utf8GenericText"
        for match in PATH_CONSTRUCTION.finditer(line):
            yield number, "a path constructed from a value; make it from UTF-8 text with pathFromUTF8"
        for match in PATH_INITIALISED.finditer(line):
            if narrow.starts(line[match.end():]):
                yield number, "a path declared with narrow text as its value; make it with pathFromUTF8"
        for match in ASSIGNMENT.finditer(line):
            if match.group(1) in narrow.paths and narrow.starts(line[match.end():]):
                yield number, "narrow text assigned to a path; make it with pathFromUTF8"
        for match in FILESYSTEM_CALL.finditer(line):
            if match.group(1) == "path":
                continue
            if any(narrow.starts(argument) for argument in arguments(line, match.end() - 1)):
                call = f"std::filesystem::{match.group(1)}"
                yield number, f"narrow text given to {call}; make it a path with pathFromUTF8"
        for match in SLASH.finditer(line):
            if narrow.ends(line[:match.start()]) or narrow.starts(line[match.end():]):
                yield number, "narrow text on a side of `/`; make the path with pathFromUTF8"


def faults_of(root, source, members=frozenset()):
    relative = source.relative_to(root).as_posix()
    library = library_of(relative)
    lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
    if library and library != "Platform":
        code = list(code_of(lines, keep_literals=True))
        own_header = source.with_suffix(".h")
        if source.suffix == ".cpp" and own_header.exists():
            header = own_header.read_text(encoding="utf-8", errors="replace").splitlines()
            code_and_header = code + list(code_of(header, keep_literals=True))
        else:
            code_and_header = code
        narrow, paths, constants = declared_names(code_and_header)
        text = NarrowText(only_narrow(narrow, paths, constants), members, paths - narrow)
        # A name declared `auto` is what its value is.
        text.local |= {match.group(1) for line in code for match in AUTO_DECLARATION.finditer(line)
                       if text.starts(line[match.end():])} - paths
        for number, fault in path_faults(code, text):
            yield f"{relative}:{number}: {fault}"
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


def member_names(root, sources):
    """The names that the libraries' headers declare as narrow text, and never as a path or a constant."""
    narrow, others = set(), set()
    for source in sources:
        if source.suffix == ".h" and library_of(source.relative_to(root).as_posix()):
            lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
            narrow_here, paths_here, constants_here = declared_names(list(code_of(lines, keep_literals=True)))
            narrow |= narrow_here
            others |= paths_here | constants_here
    return frozenset(narrow - others)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    sources = [source for folder in LIBRARY_FOLDERS + OTHER_FOLDERS for source in sorted((root / folder).rglob("*"))
               if source.suffix in (".h", ".cpp") and source.is_file()]
    members = member_names(root, sources)
    faults = []
    for source in sources:
        faults.extend(faults_of(root, source, members))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
