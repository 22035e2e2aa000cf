#include "VantleNodeKit/CommandLine/RunCommand.h"

#include "Platform/AtomicFile.h"
#include "Platform/ExecutablePath.h"
#include "Platform/LogFile.h"
#include "Platform/NodeLog.h"
#include "Platform/SocketError.h"
#include "Platform/StopSignal.h"
#include "Platform/ThreadExecutor.h"
#include "Platform/UTF8Path.h"
#include "Platform/UnhandledError.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"
#include "VantleNodeKit/CommandLine/ConsoleStop.h"
#include "VantleNodeKit/CommandLine/DataDirectoryLock.h"
#include "VantleNodeKit/CommandLine/RunFile.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"
#include "VantleNodeKit/Node/AdminSecret.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace vantle {

namespace {

using Dispatcher = CommandDispatcher;

std::optional<std::string> variable(const RunCommand::Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

// The time each piece of an answer has, shorter than the usual in VANTLE_SEND_LIMIT_MS (milliseconds):
// for tests of slow readers, which would otherwise take minutes.
HTTPServer::Limits serverLimits(const RunCommand::Environment& environment) {
    HTTPServer::Limits limits;
    const auto given = variable(environment, "VANTLE_SEND_LIMIT_MS");
    int milliseconds = 0;
    if (given &&
        std::from_chars(given->data(), given->data() + given->size(), milliseconds).ec == std::errc() &&
        milliseconds > 0)
        limits.sendTimeout = std::chrono::milliseconds(milliseconds);
    return limits;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (const auto& text : texts) {
        if (!result.empty())
            result += separator;
        result += text;
    }
    return result;
}

void logErrorsOfDetachedWork(std::string_view message) {
    NodeLog::error(message);
}

[[noreturn]] void waitForever() {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock held(lock);
    for (;;)
        never.wait(held);
}

// Listens, starts the node and tells the user where to find it; the start's failures end the process.
void startUp(NodeServer& server, const std::string& host, std::uint16_t port) {
    const Node& node = *server.node();
    // In place before the node answers anyone: a client started as soon as the port answers finds the
    // address to call. Without run.json the command line falls back to the default port; the node runs
    // on regardless.
    const auto recordWhereItListens = [&node](std::uint16_t bound) {
        (void)AtomicFile::replace(node.paths.dataDirectory / RunFile::name,
                                  RunFile::encode(node.configuration.localAddress, bound));
    };
    // Issued before the node answers anyone: a code asked for as soon as the port answers
    // (`vantle-node pair`) is then the one that holds, not replaced by this one.
    std::optional<std::string> firstCode;
    if (server.node()->pairing.devices().empty())
        firstCode = server.node()->pairing.issueCode();
    std::uint16_t bound = 0;
    try {
        bound = server.start(host, port, recordWhereItListens);
    } catch (const SocketError& error) {
        Dispatcher::fail("노드를 켜지 못했어요: " + error.message());
    }

    const auto web = server.webDirectory();
    NodeLog::info("Vantle Code 노드 '" + node.identity().name + "'가 " + host + ":" + std::to_string(bound) +
                  "에서 듣고 있어요. 데이터: " + utf8Text(node.paths.dataDirectory) +
                  ", 화면: " + (web ? utf8Text(*web) : "없음"));
    NodeLog::info("화면이 고를 수 있는 폴더: " + joined(node.files.roots(), ", "));
    if (firstCode)
        NodeLog::info("짝지은 기기가 없어요. 화면에서 이 코드를 입력하세요: " + *firstCode + " (5분)");
}

} // namespace

void RunCommand::run(const std::vector<std::string>& arguments, const Environment& environment,
                     std::uint16_t port) {
    StopSignal::prepare();

    if (std::find(arguments.begin(), arguments.end(), "--log") != arguments.end()) {
        auto file = LogFile::open(pathFromUTF8(WindowsStartup::logFile(environment)));
        if (!file)
            Dispatcher::fail("로그 파일을 열지 못했어요: " + file.error().systemWords());
        NodeLog::use(*file);
    }
    UnhandledError::setSink(logErrorsOfDetachedWork);

    auto paths = NodePaths::standard(environment);
    if (!paths)
        Dispatcher::fail("데이터 폴더를 만들지 못했어요: " + paths.error().systemWords());
    // Held until the process ends; run never returns.
    const auto lock = DataDirectoryLock::acquire(paths->dataDirectory);
    if (!lock)
        Dispatcher::fail("이 데이터 폴더를 쓰는 노드가 이미 켜져 있어요: " + utf8Text(paths->dataDirectory));
    paths->prepareDataDirectory();
    const auto adminSecret = AdminSecret::loadOrCreate(paths->dataDirectory);
    if (!adminSecret)
        Dispatcher::fail("관리 비밀을 만들지 못했어요: " + adminSecret.error().systemWords());

    std::optional<std::filesystem::path> web;
    if (const auto given = Dispatcher::option("--web", arguments))
        web = pathFromUTF8(*given);
    else
        web = WebFolder::bundledWebDirectory(ExecutablePath::current().transform(pathFromUTF8));
    const std::string host = Dispatcher::option("--listen", arguments).value_or(defaultHost);

    Node::Configuration configuration;
    configuration.claudePath = variable(environment, "VANTLE_CLAUDE_PATH");
    configuration.environment = environment;
    configuration.sessionDefaults = SessionDefaults::none;
    configuration.fileRoots = FileService::defaultRoots();
    configuration.localAddress = Node::Configuration::localAddressFor(host);
    for (auto& root : Dispatcher::options("--root", arguments))
        configuration.fileRoots.push_back(std::move(root));

    // The device network's actor and the queues that carry its state and the port list to devices,
    // each on a thread of its own so that neither a helper nor a slow device holds up the node.
    ThreadExecutor networkExecutor;
    ThreadExecutor networkQueue;
    ThreadExecutor portsQueue;
    configuration.networkExecutor = &networkExecutor;
    configuration.networkQueue = &networkQueue;
    configuration.portsQueue = &portsQueue;
    // Transcripts are read on a thread of their own: the first read of a long one takes a while.
    ThreadExecutor transcripts;
    configuration.transcriptExecutor = &transcripts;

    // Lives as long as the process, which ends by exiting.
    ThreadExecutor executor;
    auto node = Node::create(executor, std::move(*paths), std::move(configuration));
    if (!node)
        Dispatcher::fail("노드 정보(node.json)를 읽지 못했어요: " + node.error().systemWords());
    const auto server = std::make_shared<NodeServer>(
        std::move(*node), *adminSecret, web.transform([](const auto& folder) { return WebFolder(folder); }),
        serverLimits(environment));

    ConsoleStop::install([server] { server->stop(); });
    startUp(*server, host, port);
    waitForever();
}

} // namespace vantle
