#include "VantleNodeKit/CommandLine/NodeLauncher.h"

#include "Platform/AtomicFile.h"
#include "Platform/DetachedProcess.h"
#include "Platform/ExecutablePath.h"
#include "Platform/FileContents.h"
#include "Platform/FileRemoval.h"
#include "Platform/Folder.h"
#include "Platform/LogFile.h"
#include "Platform/LoginStart.h"
#include "Platform/NodeLog.h"
#include "Platform/PathForm.h"
#include "Platform/Process.h"
#include "Platform/ProcessHandle.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace vantle {

namespace {

using namespace std::chrono_literals;

// The launcher's own lines in node.log, between the node's output; lost when the log cannot be opened.
void appendLog(NodeLog::Level level, std::string_view message, const std::string& log) {
    LogFile::append(pathFromUTF8(log), NodeLog::line(std::chrono::system_clock::now(), level, message));
}

std::string commandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return LoginStart::command(words);
}

bool isRunning(ProcessID pid) {
    const auto process = ProcessHandle::open(pid);
    return process && !process->endsWithin(0ms);
}

// Whether the process runs a program named as the node is; an id that another program took over since
// the node ended does not.
bool runsTheNode(ProcessID pid) {
    const auto path = ExecutablePath::of(pid);
    return path && PathForm::sameFileName(PathForm::fileName(*path), WindowsStartup::nodeExecutable);
}

} // namespace

NodeLauncher::Limits NodeLauncher::standardLimits() {
    return Limits{.launcherEnd = 20s, .settle = 1500ms, .stopWait = 10s, .killWait = 5s};
}

std::string NodeLauncher::pidFile(const Environment& environment) {
    return PathForm::inside(WindowsStartup::stateDirectory(environment), "node.pid");
}

std::optional<ProcessID> NodeLauncher::parsePID(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    text.remove_prefix(std::min(text.find_first_not_of(blank), text.size()));
    text = text.substr(0, text.find_last_not_of(blank) + 1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Zero and negative ids name groups of processes to a signal, never the one node.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return ProcessID(pid);
}

std::optional<ProcessID> NodeLauncher::installedPID(const Environment& environment) {
    const auto text = FileContents::read(pathFromUTF8(pidFile(environment)));
    return text ? parsePID(*text) : std::nullopt;
}

int NodeLauncher::launchNode(const std::vector<std::string>& arguments, const Environment& environment) {
    (void)Folder::create(pathFromUTF8(WindowsStartup::stateDirectory(environment)), FileAccess::ownerOnly);
    const std::string log = WindowsStartup::logFile(environment);
    const auto self = ExecutablePath::current();
    if (!self) {
        appendLog(NodeLog::Level::error, "실행 파일 경로를 읽지 못했어요", log);
        return 1;
    }
    const std::string node = ExecutablePath::sibling(WindowsStartup::nodeExecutable, *self);
    const std::string directory = ExecutablePath::sibling("", *self);
    const auto pid = DetachedProcess::start(node, arguments, directory, log, environment);
    if (!pid) {
        appendLog(NodeLog::Level::error, "노드를 켜지 못했어요: " + pid.error().message(), log);
        return 1;
    }
    if (const auto recorded = AtomicFile::replace(pathFromUTF8(pidFile(environment)), pid->text());
        !recorded) {
        // Nothing could find an unrecorded node to stop it, and the next start would meet it on its port.
        if (const auto started = ProcessHandle::open(*pid))
            (void)started->askToEnd();
        appendLog(NodeLog::Level::error,
                  "노드를 켜지 못했어요: node.pid를 쓰지 못했어요 (" + recorded.error().systemWords() + ")",
                  log);
        return 1;
    }
    appendLog(NodeLog::Level::info,
              "노드(PID " + pid->text() + ")를 창 없이 켰어요: " + commandLine(node, arguments), log);
    return 0;
}

std::expected<ProcessID, Failure>
NodeLauncher::startNow(std::string_view command, const Environment& environment, const Limits& limits) {
    const auto words = LoginStart::words(command);
    if (!words || words->empty())
        return std::unexpected(Failure{"로그인 실행 항목의 명령을 읽지 못했어요: " + std::string(command)});
    // A record left from before would be taken for the new node's.
    FileRemoval::remove(pathFromUTF8(pidFile(environment)));

    Process::Launch launch{.executable = words->front(),
                           .arguments = std::vector<std::string>(words->begin() + 1, words->end()),
                           .environment = environment,
                           .output = Process::Stream::null,
                           .startsDetached = true};
    if (const auto self = ExecutablePath::current())
        launch.workingDirectory = ExecutablePath::sibling("", *self);
    auto launcher = Process::start(launch);
    if (!launcher)
        return std::unexpected(Failure{launcher.error().message()});
    const auto code = (*launcher)->waitFor(limits.launcherEnd);
    if (!code)
        return std::unexpected(Failure{
            WindowsStartup::launcherExecutable + "가 " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.launcherEnd).count()) +
            "초 안에 끝나지 않았어요"});
    const auto pid = installedPID(environment);
    if (*code != 0 || !pid)
        return std::unexpected(Failure{WindowsStartup::launcherExecutable +
                                       "가 노드를 띄우지 못했어요 (종료 코드 " + std::to_string(*code) +
                                       ")"});

    std::this_thread::sleep_for(limits.settle);
    if (!isRunning(*pid))
        return std::unexpected(Failure{"노드(PID " + pid->text() + ")가 켜지자마자 끝났어요"});
    return *pid;
}

NodeLauncher::Stopped NodeLauncher::stopInstalledNode(const Environment& environment, const Limits& limits) {
    const std::filesystem::path record = pathFromUTF8(pidFile(environment));
    const auto text = FileContents::read(record);
    const auto pid = text ? parsePID(*text) : std::nullopt;
    if (!pid)
        return {};
    const auto process = ProcessHandle::open(*pid);
    if (process && !process->mayBeEnded())
        return {Stopped::Kind::denied, *pid};
    if (!process || process->endsWithin(0ms) || !runsTheNode(*pid)) {
        FileRemoval::remove(record);
        return {};
    }

    FileRemoval::remove(record);
    // A node that the request cannot reach (on Windows, one in another login session, whose stop event
    // bears a name of that session) is ended at once; one that just ended needs nothing.
    const bool asked = process->askToEnd();
    if (asked && process->endsWithin(limits.stopWait))
        return {Stopped::Kind::stopped, *pid};
    if (!asked && process->endsWithin(0ms))
        return {};
    (void)process->kill();
    if (process->endsWithin(limits.killWait))
        return {asked ? Stopped::Kind::killed : Stopped::Kind::killedInOtherSession, *pid};
    // Still running: keep the record, so that a later uninstall can try again.
    (void)AtomicFile::replace(record, *text);
    return {Stopped::Kind::survived, *pid};
}

} // namespace vantle
