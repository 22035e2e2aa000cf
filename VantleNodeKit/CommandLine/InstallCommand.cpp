/*
 * Registers the node to start at login and starts it at once, or undoes both. Installing first
 * gathers everything that can fail without side effects, then stops the node started earlier,
 * writes the login entry and starts the node with the very command that was registered.
 * Uninstalling removes the entry before it stops the node. Failures end the process through the
 * dispatcher's `fail`, which never returns, so the code after such a check can rely on its
 * success.
 */
#include "VantleNodeKit/CommandLine/InstallCommand.h"

#include "Platform/ExecutablePath.h"
#include "Platform/LoginStart.h"
#include "Platform/PathForm.h"
#include "Platform/SystemName.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"
#include "VantleNodeKit/CommandLine/NodeLauncher.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include <algorithm>
#include <filesystem>

namespace vantle {

namespace {

using Dispatcher = CommandDispatcher;

// Uses the error_code form, so an unreadable or deleted current folder ends in a message and not
// in an exception.
std::string workingDirectory() {
    std::error_code error;
    auto directory = std::filesystem::current_path(error);
    if (error)
        Dispatcher::fail("지금 폴더를 읽지 못했어요: " + error.message());
    return utf8Text(directory);
}

// True when a --root or --web value is relative. Only then is the current folder read, so an
// install with absolute paths works even where that folder cannot be read.
bool needsWorkingDirectory(const InstallCommand::Arguments& arguments) {
    auto paths = Dispatcher::options("--root", arguments);
    if (const auto web = Dispatcher::option("--web", arguments))
        paths.push_back(*web);
    return std::ranges::any_of(paths, [](const std::string& path) { return !PathForm::isAbsolute(path); });
}

std::string nodeName(ProcessID pid) {
    return "켜 둔 노드(PID " + pid.text() + ")";
}

// The texts that tell the user what to do, which differ where the systems do: Windows ships the
// launcher in the packaged folder and has the Task Manager; on Linux the launcher is a link of one's own.
bool onWindows() {
    return SystemName::family == SystemName::Family::windows;
}

std::string missingLauncher(const std::string& launcher) {
    // What a user given the zip has: the folder it unpacks to, with both programs in it.
    if (onWindows())
        return launcher +
               "(창 없는 복사본)가 옆에 없어요. 받은 zip 파일을 통째로 풀어, 풀린 vantle-node 폴더 안의 " +
               WindowsStartup::nodeExecutable + "로 설치해 주세요 (" + WindowsStartup::launcherExecutable +
               "가 같은 폴더에 있어야 해요).";
    // The launcher's path is quoted because the user is to paste this line into a shell, and the
    // path may hold spaces.
    return launcher + "(창 없는 복사본)가 옆에 없어요. ln -s " + WindowsStartup::nodeExecutable + " " +
           LoginStart::quote(launcher) + "로 만든 뒤 다시 설치해 주세요.";
}

std::string deniedStop(ProcessID pid) {
    return nodeName(pid) + "를 끌 권한이 없어요. 노드를 켠 계정·권한으로 " +
           (onWindows() ? "다시 하거나 작업 관리자에서 꺼 주세요." : "다시 해 주세요.");
}

} // namespace

InstallCommand::Arguments InstallCommand::runArguments(const Arguments& arguments, std::uint16_t port,
                                                       std::string_view workingDirectory) {
    // Builds the command afresh and does not copy the user's arguments. Relative paths are
    // resolved now because the login start need not run in this folder: "install --root docs
    // --log" typed in /srv becomes "run --port 7780 --root /srv/docs", without --log.
    Arguments run{"run", "--port", std::to_string(port)};
    if (const auto listen = Dispatcher::option("--listen", arguments))
        run.insert(run.end(), {"--listen", *listen});
    if (const auto web = Dispatcher::option("--web", arguments))
        run.insert(run.end(), {"--web", WindowsStartup::absolutePath(*web, workingDirectory)});
    for (const auto& root : Dispatcher::options("--root", arguments))
        run.insert(run.end(), {"--root", WindowsStartup::absolutePath(root, workingDirectory)});
    return run;
}

int InstallCommand::install(const Arguments& arguments, std::uint16_t port, const Environment& environment) {
    // The empty string stands for a folder that no path needs.
    const auto run =
        runArguments(arguments, port, needsWorkingDirectory(arguments) ? workingDirectory() : "");
    const auto self = ExecutablePath::current();
    if (!self)
        Dispatcher::fail("실행 파일 위치를 읽지 못했어요.");
    // Looked for beside the running executable, not on PATH or in the current folder.
    const std::string launcher = ExecutablePath::sibling(WindowsStartup::launcherExecutable, *self);
    std::error_code missing;
    // Checked before anything is changed, so a missing launcher leaves the earlier node running
    // and the earlier entry in place. An error while looking counts as missing too.
    if (!std::filesystem::exists(pathFromUTF8(launcher), missing))
        Dispatcher::fail(missingLauncher(launcher));
    const std::string command = WindowsStartup::runValue(launcher, run, environment);

    // The same limits serve the stop and the start. The stop comes first because a node still
    // using the same data directory would keep the new one off it.
    const auto limits = NodeLauncher::standardLimits();
    // A node that cannot be stopped does not stop the install; the new one reports what it meets.
    (void)NodeLauncher::stopInstalledNode(environment, limits);
    // Written before the start, so a failure here means that no new node was started, although the
    // earlier one may already be stopped.
    if (const auto registered = WindowsStartup::loginStart.register_(command, environment); !registered)
        Dispatcher::fail("로그인 실행 항목을 쓰지 못했어요: " + registered.error().message());

    const std::string log = WindowsStartup::logFile(environment);
    const auto pid = NodeLauncher::startNow(command, environment, limits);
    // The entry stays when the start fails, and the message says so: the next login tries again.
    // The log path is added as the place to find the cause.
    if (!pid)
        Dispatcher::fail("로그인 실행 항목은 적었지만 지금 켜지 못했어요: " + pid.error().message +
                         ". 로그: " + log);
    Dispatcher::print("로그인할 때 노드가 창 없이 켜져요 (지금도 켰어요, PID " + pid->text() +
                      "). 로그: " + log);
    return 0;
}

int InstallCommand::uninstall(const Environment& environment) {
    // A missing entry is no failure: the node is stopped all the same, and the exit code can still
    // be 0.
    Dispatcher::print(WindowsStartup::loginStart.unregister(environment) ? "로그인 때 켜지지 않게 했어요."
                                                                         : "로그인 실행 항목이 없었어요.");
    // The entry is already gone at this point, so even when the node cannot be stopped it will not
    // start at the next login.
    const auto stopped = NodeLauncher::stopInstalledNode(environment, NodeLauncher::standardLimits());
    using Kind = NodeLauncher::Stopped::Kind;
    switch (stopped.kind) {
    case Kind::stopped:
        Dispatcher::print(nodeName(stopped.pid) + "를 껐어요.");
        break;
    case Kind::killed:
        Dispatcher::print(nodeName(stopped.pid) + "가 멈추라는 알림에 답하지 않아 강제로 껐어요.");
        break;
    case Kind::killedInOtherSession:
        Dispatcher::print(nodeName(stopped.pid) +
                          "는 다른 로그인 세션에 있어 알림이 닿지 않아 강제로 껐어요.");
        break;
    // This case and `denied` need no break, since `fail` ends the process with 1.
    case Kind::survived:
        Dispatcher::fail(nodeName(stopped.pid) + "가 강제로 꺼도 끝나지 않았어요. 잠시 뒤 다시 해 주세요.");
    case Kind::denied:
        Dispatcher::fail(deniedStop(stopped.pid));
    // Nothing to stop: the line about the entry is the whole output, and the exit code is 0.
    case Kind::notRunning:
        break;
    }
    return 0;
}

} // namespace vantle
