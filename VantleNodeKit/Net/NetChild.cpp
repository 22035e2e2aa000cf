#include "VantleNodeKit/Net/NetChild.h"

#include "Platform/NodeLog.h"
#include "Platform/Process.h"
#include "Platform/ProcessOutputs.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/TextLines.h"
#include "Platform/Try.h"
#include "Platform/Unicode.h"

#include <system_error>
#include <thread>

namespace vantle {

namespace {

// Once the child has ended and its group is killed, whatever still holds its output pipes has left the
// group (a process that started a session of its own). What the child wrote is in the pipes by then, so
// reading stops after this long instead of waiting for that process, and the exit is still reported.
constexpr auto drainLimit = std::chrono::seconds(1);

// Bytes cut into lines at LF as they arrive; a CR before the LF stays in the line.
class LineBuffer {
public:
    template <class Emit>
    void append(std::string_view data, Emit emit) {
        // Only the new bytes are searched: a long line arriving in small reads is scanned once.
        std::size_t search = pending.size();
        pending.append(data);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', search)) != std::string::npos; search = start) {
            emit(pending.substr(start, end - start));
            start = end + 1;
        }
        pending.erase(0, start);
    }
    // The unterminated rest, at the end of the stream.
    std::string rest() { return std::exchange(pending, {}); }

private:
    std::string pending;
};

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

} // namespace

NetChild::NetChild(std::unique_ptr<Process> process, std::string label)
    : name(std::move(label)), process(std::move(process)) {}

NetChild::~NetChild() = default;

std::expected<std::shared_ptr<NetChild>, SystemError>
NetChild::launch(const std::string& helper, const std::vector<std::string>& arguments,
                 const Environment& environment, std::string label) {
    auto started =
        VANTLE_TRY(Process::start({helper, arguments, environment, std::nullopt, Process::Stream::pipe,
                                   Process::Stream::pipe, Process::Stream::pipe}));
    std::shared_ptr<NetChild> child(new NetChild(std::move(started), std::move(label)));
    child->parent = std::move(child->process->standardInput);
    try {
        std::thread([child] { child->watch(); }).detach();
    } catch (const std::system_error& error) {
        // The child is killed with its group when the object goes.
        return std::unexpected(SystemError::of("pthread_create", error.code()));
    }
    return child;
}

// One thread watches the child's end and reads both of its outputs, so the lines, the end of the group
// and the exit event keep their order without threads handing over to each other.
void NetChild::watch() {
    LineBuffer outputLines, errorLines;
    const auto emitLine = [this](std::string line) { stream.push(Event::line(std::move(line))); };
    const auto logLine = [this](std::string_view line) {
        if (auto logged = loggedErrorLine(line))
            NodeLog::info("vantle-net " + name + ": " + *logged);
    };
    ProcessOutputs::read(*process,
                         {.output = [&](std::string_view bytes) { outputLines.append(bytes, emitLine); },
                          .error = [&](std::string_view bytes) { errorLines.append(bytes, logLine); },
                          .ended =
                              [this] {
                                  if (takeContainment())
                                      process->kill();
                              }},
                         drainLimit);
    // The child may have closed its outputs and still run.
    const int status = process->wait();
    if (takeContainment())
        process->kill();
    if (std::string rest = outputLines.rest(); !rest.empty())
        emitLine(std::move(rest));
    logLine(errorLines.rest());
    stream.push(Event::exit(status));
    stream.finish();
}

bool NetChild::takeContainment() {
    std::lock_guard guard(lock);
    return std::exchange(contained, false);
}

void NetChild::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    // The group is gone already when the child ended first: the watcher killed it then.
    if (takeContainment()) {
        process->kill();
        process->waitFor(grace);
    }
    FileDescriptor input;
    {
        std::lock_guard guard(lock);
        input = std::move(parent);
    }
}

bool NetChild::isStopping() const {
    std::lock_guard guard(lock);
    return stopping;
}

std::optional<NetChild::OneShot> NetChild::runOnce(const std::string& helper,
                                                   const std::vector<std::string>& arguments,
                                                   const Environment& environment,
                                                   std::chrono::milliseconds limit) {
    SystemCommandRunner runner;
    auto result = runner.run({helper, arguments, environment, std::nullopt, "", limit});
    if (!result)
        return std::nullopt;
    for (const std::string_view line : TextLines::split(result->standardError)) {
        if (auto logged = loggedErrorLine(line))
            NodeLog::info("vantle-net: " + *logged);
    }
    if (result->timedOut)
        NodeLog::error("vantle-net이 " +
                       std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) +
                       "초 안에 끝나지 않아 멈췄어요: " + joined(arguments));
    return OneShot{result->exitCode, std::move(result->standardOutput)};
}

std::optional<std::string> NetChild::loggedErrorLine(std::string_view line) {
    const std::string text = Unicode::repaired(line);
    const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(text);
    if (trimmed.empty())
        return std::nullopt;
    // The networking library inside the helper names itself in its own chatter, which is no news for
    // the node's log.
    if (Unicode::lowercased(trimmed).find("tailscale") != std::string::npos)
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace vantle
