/*
 * Turns the program's arguments into one subcommand call and its exit code. Environment pairs
 * carried in front of the command are applied first, then one snapshot of the environment is taken
 * and handed to whichever command runs. Commands that ask the running node for work share a
 * template, which finds the data directory, calls them and prints their message or ends the
 * process with their failure. The flag readers are plain scans over the argument list with no
 * table of known flags, so an unknown flag is not reported here. Exit code 1 comes from `fail`, 2
 * from a missing or unknown command.
 */
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"

#include "Platform/ProcessEnvironment.h"
#include "Platform/StandardStream.h"
#include "Platform/SystemName.h"
#include "VantleNodeKit/CommandLine/ImportCommandLine.h"
#include "VantleNodeKit/CommandLine/InstallCommand.h"
#include "VantleNodeKit/CommandLine/NetCommandLine.h"
#include "VantleNodeKit/CommandLine/NodeLauncher.h"
#include "VantleNodeKit/CommandLine/PairCommand.h"
#include "VantleNodeKit/CommandLine/PortCommand.h"
#include "VantleNodeKit/CommandLine/RunCommand.h"
#include "VantleNodeKit/CommandLine/ScreenCommand.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"
#include "VantleNodeKit/Node/NodeInfo.h"
#include "VantleNodeKit/Node/NodePaths.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vantle {

namespace {

// A line of the usage: the same on both systems, or with the words that Windows says otherwise.
struct UsageLine {
    std::string_view text;
    // Takes the common text when a line is given one string; the default reads `text`, so `text`
    // has to stay declared first.
    std::string_view onWindows = text;
};

// One entry is one printed line, and adjacent literals inside an entry join into it. The "{log}"
// mark has to stay in the wording of both systems, because `usage` replaces it without checking
// that it was found.
const std::vector<UsageLine> usageLines{
    {"사용법:"},
    {"  vantle-node run [--port 7780] [--listen 127.0.0.1] [--web <PWA 폴더>] [--root <폴더>]... [--log]"},
    {"      노드를 켠다. 같은 네트워크의 다른 기기(폰 등)에서 화면을 열려면 --listen 0.0.0.0"},
    {"      --web이 없으면 실행 파일 옆 web 폴더(배포 묶음)나 앱 번들의 Contents/Resources/web 화면을 준다"},
    {"      --log면 로그를 파일({log}, 1MB씩 돌려 씀)에 쓴다"},
    {"      화면이 고를 수 있는 폴더는 홈과 / 이고, --root로 더한다",
     "      화면이 고를 수 있는 폴더는 홈과 이 PC의 고정 드라이브(Windows)·외장 디스크(macOS)이고, --root로 "
     "더한다"},
    {"      (예: --root /mnt/자료 네트워크 폴더)", "      (예: --root \\\\nas\\자료 네트워크 폴더)"},
    {"  vantle-node pair [--port 7780]"},
    {"      켜져 있는 노드에서 짝짓기 코드(6자리, 5분)를 받는다"},
    {"  vantle-node control start [--url http://<이 기기 주소>:8443 | --internet(밖에서도 찾아오게: 공인 "
     "주소, 공유기 포트 열기)]"},
    {"      이 기기를 기기 네트워크의 제어 PC로 켜고 들어간다. 주소를 안 주면 같은 네트워크의 이 기기 주소"},
    {"  vantle-node invite"},
    {"      제어 PC에서 다른 기기가 들어올 1회용 초대 코드(24시간)를 만든다"},
    {"  vantle-node rename <이름>"},
    {"      이 기기 이름을 바꾼다 (예: vantle-node rename \"연구실 PC\"). 다른 기기 화면에도 이 이름으로 "
     "보인다"},
    {"  vantle-node join <초대 코드>"},
    {"      이 기기를 기기 네트워크에 넣는다. 그 뒤로 다른 기기의 화면에서 이 기기의 폴더로 세션을 켤 수 "
     "있다"},
    {"  vantle-node port open <기기 이름|ID> <포트> [--label 이름]"},
    {"      다른 기기의 127.0.0.1:<포트>(개발 서버·원격 데스크톱·ssh)를 이 PC의 127.0.0.1 빈 포트로 잇는다 "
     "(가능하면 같은 번호)."},
    {"      노드를 다시 켜도 다시 연다"},
    {"  vantle-node port list | port close <id|로컬 포트>"},
    {"      연 포트 연결 목록 (연결 수 포함), 닫기"},
    {"  vantle-node screen setup [--port 5900]"},
    {"      이 PC 화면 공유(VNC)의 비밀번호를 한 번 넣어 둔다(데이터 폴더 vnc.json, 이 사용자만 읽기)."},
    {"      그 뒤 다른 기기에서 \"화면 보기\"를 누르면 노드가 대신 인증해 비밀번호 없이 열린다",
     "      그 뒤 다른 기기에서 \"화면 보기\"를 누르면 노드가 대신 인증해 비밀번호 없이 열린다 (Windows 설치 "
     "프로그램은 자동)"},
    {"  vantle-node import <workspaces.json>"},
    {"      옛 Mac 앱의 워크스페이스·세션(~/Library/Application Support/Vantle/workspaces.json)을 켜져 있는 "
     "노드로 가져와"},
    {"      이전 대화로 띄운다. 여러 번 해도 같다"},
    {"  vantle-node install [run과 같은 옵션]", "  vantle-node install [run과 같은 옵션]   (macOS, Windows)"},
    {"      로그인할 때 노드가 창 없이 켜지게 하고 지금도 켠다 (~/.config/autostart의 자동 시작 항목).",
     "      로그인할 때 노드가 창 없이 켜지게 하고 지금도 켠다 (macOS LaunchAgent, Windows 사용자 시작 "
     "프로그램)."},
    {"      앱·화면을 닫아도 세션이 계속 돈다"},
    {"  vantle-node uninstall"},
    {"      로그인 때 켜지지 않게 하고 켜 둔 노드를 끈다"},
    {"  vantle-node version"},
    {""},
    {"환경 변수: VANTLE_NODE_DIR(데이터 폴더), VANTLE_CLAUDE_PATH(claude 실행 파일 고정), "
     "VANTLE_NET_PATH(vantle-net 위치)"},
};

// Digits only, with an optional "+", as the number types of the command line read them.
std::optional<std::uint16_t> unsigned16(std::string_view text) {
    // std::from_chars accepts no leading "+", so it is dropped here: "+7780" reads as 7780. A
    // second sign fails the digit check.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not prove that the number fits: "65535" is read, "65536" gives an
    // out-of-range error and so none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The commands that ask the running node for their work: each is given its arguments from the command
// word on, the data directory and --port, and returns the message to print or the failure.
template <class Command>
int runAdminCommand(Command command, const CommandDispatcher::Arguments& arguments,
                    const std::map<std::string, std::string>& environment) {
    // A data directory that cannot be found ends the process before the command is called, so
    // commands can rely on having one.
    const auto paths = NodePaths::standard(environment);
    if (!paths)
        CommandDispatcher::fail("데이터 폴더를 찾지 못했어요: " + paths.error().systemWords());
    // Passes the signed reading of --port, not the 16-bit one: 70000 reaches the command as 70000
    // and can be refused there, while `port` would have turned it into 7780.
    const auto message = command(arguments, paths->dataDirectory, CommandDispatcher::givenPort(arguments));
    if (!message)
        CommandDispatcher::fail(message.error().message);
    CommandDispatcher::print(*message);
    return 0;
}

// Done before anything reads the environment or starts a thread: setenv is not safe beside either.
void applyCarriedEnvironment(const CommandDispatcher::Arguments& arguments) {
    // Pairs are set in the order they are carried, so `current()` in `main` already includes them.
    for (const auto& [name, value] : WindowsStartup::carriedEnvironment(arguments))
        ProcessEnvironment::set(name, value);
}

} // namespace

std::string CommandDispatcher::usage(const std::map<std::string, std::string>& environment) {
    constexpr std::string_view logPlace = "{log}";
    const bool onWindows = SystemName::family == SystemName::Family::windows;
    std::string joined;
    for (const auto& line : usageLines) {
        // A line feed goes between lines, not after the last, since `print` adds the final one.
        // The empty entry still yields a blank line because the text before it is not empty.
        if (!joined.empty())
            joined += '\n';
        joined += onWindows ? line.onWindows : line.text;
    }
    // Only the first mark is replaced. Without one, `find` gives npos and `replace` throws
    // std::out_of_range.
    return joined.replace(joined.find(logPlace), logPlace.size(), WindowsStartup::logFile(environment));
}

// Only the first occurrence counts, even when it is the last argument and a later reader might
// expect a default. The value is not inspected: in "run --port --log" the value of --port is
// "--log", which the number readers then turn down.
std::optional<std::string> CommandDispatcher::option(std::string_view flag, const Arguments& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || std::next(found) == arguments.end())
        return std::nullopt;
    return *std::next(found);
}

std::vector<std::string> CommandDispatcher::options(std::string_view flag, const Arguments& arguments) {
    std::vector<std::string> values;
    // Written as index + 1 < size so that an empty list does not wrap the unsigned size. The scan
    // moves on by one and not past the value, so a value equal to the flag counts as a flag too:
    // "--root --root x" gives "--root" and "x".
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == flag)
            values.push_back(arguments[index + 1]);
    }
    return values;
}

void CommandDispatcher::print(std::string_view text) {
    // Text and line feed are joined first and handed over in a single write.
    StandardStream::output().write(std::string(text) + "\n");
}

void CommandDispatcher::fail(std::string_view message) {
    StandardStream::error().write(std::string(message) + "\n");
    // Other threads may be running (a failed start): static destructors must not run under them.
    std::_Exit(1);
}

// An unusable number falls back silently: "--port 70000" and "--port abc" both give 7780. Used for
// `run` and `install`; commands that talk to a running node go through `givenPort`.
std::uint16_t CommandDispatcher::port(const Arguments& arguments) {
    const auto given = option("--port", arguments);
    return given ? unsigned16(*given).value_or(defaultPort) : defaultPort;
}

std::optional<long long> CommandDispatcher::givenPort(const Arguments& arguments) {
    const auto given = option("--port", arguments);
    return given ? integer(*given) : std::nullopt;
}

// Checks the form by hand before converting, because std::from_chars would stop quietly at the
// first non-digit. "+5" gives 5, "-5" gives -5, while "+-5", "-" and "5a" give none.
std::optional<long long> CommandDispatcher::integer(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read with its sign, so that the most negative number fits too.
    const std::string signed_ = (negative ? "-" : "") + std::string(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(signed_.data(), signed_.data() + signed_.size(), value);
    // With the form already checked, what can still fail here is the size: 9223372036854775807 is
    // read, one more is none.
    if (error != std::errc() || end != signed_.data() + signed_.size())
        return std::nullopt;
    return value;
}

int CommandDispatcher::main(const Arguments& arguments) {
    // Has to come before the snapshot below, or the commands would work with an environment that
    // lacks the carried pairs.
    applyCarriedEnvironment(arguments);
    const auto environment = ProcessEnvironment::current();
    // Calling the program with nothing is a request for help and exits with 0; the other ways to
    // reach the usage exit with 2.
    if (arguments.empty()) {
        CommandDispatcher::print(usage(environment));
        return 0;
    }
    // The login command carries its environment pairs ahead of the command.
    std::size_t at = 0;
    // Skips whole pairs only: with "--env A=1 run" `at` ends at 2. A lone "--env" at the end has
    // no value, stays as the command word and falls through to the usage.
    while (at + 1 < arguments.size() && arguments[at] == "--env")
        at += 2;
    // Pairs without a command after them; without this check the access below would read past the
    // end.
    if (at == arguments.size()) {
        CommandDispatcher::print(usage(environment));
        return 2;
    }
    const std::string& command = arguments[at];
    if (command == "version") {
        CommandDispatcher::print(NodeInfo::versionLine());
        return 0;
    }
    // Tested before the plain `run`, which would otherwise take the windowless copy as well. The
    // launcher gets the full arguments, carried pairs included.
    if (command == "run" && WindowsStartup::isWindowlessCopy())
        return NodeLauncher::launchNode(arguments, environment);
    // The one branch without a return: this is the command that does not come back to `main`.
    if (command == "run")
        RunCommand::run(arguments, environment, port(arguments));
    if (command == "install")
        return InstallCommand::install(arguments, port(arguments), environment);
    if (command == "uninstall")
        return InstallCommand::uninstall(environment);
    // The admin commands expect the command word at the front, since the positional arguments are
    // counted from after it. With "--env A=1 join CODE" they receive "join CODE".
    const Arguments fromCommand(arguments.begin() + at, arguments.end());
    if (command == "pair")
        return PairCommand::run(fromCommand, environment);
    if (command == "import")
        return runAdminCommand(ImportCommandLine::run, fromCommand, environment);
    // Four words share one entry point, which still sees the word as its first argument.
    if (command == "join" || command == "invite" || command == "control" || command == "rename")
        return runAdminCommand(NetCommandLine::run, fromCommand, environment);
    if (command == "port")
        return runAdminCommand(PortCommandLine::run, fromCommand, environment);
    if (command == "screen")
        return ScreenCommand::run(fromCommand, environment);
    CommandDispatcher::print(usage(environment));
    return 2;
}

} // namespace vantle
