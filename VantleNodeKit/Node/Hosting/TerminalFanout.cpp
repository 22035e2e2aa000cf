#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include "Platform/NodeLog.h"
#include "VantleNodeKit/Node/Hosting/OutputRate.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"
#include "Wire/TerminalFrame.h"

#include <atomic>
#include <cstdio>
#include <deque>

namespace vantle {

namespace {

// Each attachment's output is a stream of its own, so that withdrawing it never touches the frames of
// another terminal, or of an earlier attachment of the same device, that still wait.
std::atomic<DeviceSink::Stream> lastStream{0};

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

struct TerminalFanout::Attachment {
    std::shared_ptr<ConnectedDevice> client;
    const DeviceSink::Stream stream = ++lastStream;
    std::deque<std::size_t> frames{}; // the sizes of the frames sent and not yet gone out, oldest first
    std::size_t queued = 0;           // their bytes
    bool behind = false;              // output is skipped until the queued frames have gone out
};

struct TerminalFanout::Terminal {
    Terminal(UUID session, std::size_t capacity, Limits limits)
        : session(session), limits(std::move(limits)), ring(capacity), rate(this->limits.window) {}

    // The frame that brings a device that fell behind up to date: a reset, then the newest output from
    // the start of a line, so that it begins with no half of a character or of an escape sequence.
    std::string catchUp() const {
        std::string newest = ring.tail(catchUpBytes);
        if (ring.size() > newest.size()) {
            if (const std::size_t lineEnd = newest.find('\n'); lineEnd != std::string::npos)
                newest.erase(0, lineEnd + 1);
        }
        return TerminalFrame::encode(session, std::string(reset) + newest);
    }

    // The log's line on a device skipped ahead, unless one was written for it lately.
    std::optional<std::string> skipNotice(const Attachment& device, Clock::time_point now) {
        const auto [last, first] = skipLogged.try_emplace(device.client->id(), now);
        if (!first && now - last->second < limits.logInterval)
            return std::nullopt;
        last->second = now;
        std::string behind = oneDecimal(static_cast<double>(device.queued) / (1 << 20)) + " MiB";
        if (const auto time = rate.timeToWrite(device.queued, now))
            behind += ", 이 터미널 출력의 약 " + oneDecimal(std::chrono::duration<double>(*time).count()) + "초 분량";
        return "터미널 출력을 따라오지 못한 기기를 지금 화면으로 건너뛰게 했어요 (" + device.client->name() +
               ", 터미널 " + session.upper() + "): 받지 않은 출력 " + behind;
    }

    const UUID session;
    const Limits limits;
    mutable std::mutex lock; // guards the fields below
    ByteRing ring;
    OutputRate rate;
    std::map<UUID, std::shared_ptr<Attachment>> clients;
    std::map<UUID, Clock::time_point> skipLogged; // of the attached devices
    // The record as one frame, while it is on its way to a device and no output came since: devices
    // that attach together share it, instead of a copy of 2 MiB each.
    std::weak_ptr<const std::string> replay;
};

TerminalFanout::TerminalFanout(UUID session, std::size_t capacity) : TerminalFanout(session, capacity, Limits{}) {}

TerminalFanout::TerminalFanout(UUID session, std::size_t capacity, Limits limits)
    : terminal(std::make_shared<Terminal>(session, capacity, std::move(limits))) {}

void TerminalFanout::follow(const std::shared_ptr<TerminalFanout>& fanout, PTYProcess& process) {
    process.onOutput = [fanout](std::string_view bytes) { fanout->output(bytes); };
    process.onOutputDiscarded = [fanout] { fanout->discardQueuedOutput(); };
}

const UUID& TerminalFanout::session() const {
    return terminal->session;
}

void TerminalFanout::output(std::string_view data) {
    std::vector<std::string> skipped;
    {
        std::lock_guard guard(terminal->lock);
        const Clock::time_point now = terminal->limits.now();
        terminal->ring.append(data);
        terminal->replay.reset();
        terminal->rate.record(TerminalFrame::headerSize + data.size(), now); // as a device counts it
        if (terminal->clients.empty())
            return;
        const auto frame = std::make_shared<const std::string>(TerminalFrame::encode(terminal->session, data));
        for (const auto& [id, device] : terminal->clients) {
            // A closed device stays attached until its owner detaches it, and is skipped meanwhile.
            if (device->behind || device->client->sink().isClosed())
                continue;
            if (fallsBehind(*terminal, *device, frame->size(), now)) {
                device->behind = true;
                if (std::optional<std::string> notice = terminal->skipNotice(*device, now))
                    skipped.push_back(std::move(*notice));
                continue;
            }
            queue(terminal, device, frame);
        }
    }
    // Outside the lock: the terminal's reader does not wait for the log's file.
    for (const std::string& notice : skipped)
        NodeLog::info(notice);
}

void TerminalFanout::attach(std::shared_ptr<ConnectedDevice> client) {
    std::lock_guard guard(terminal->lock);
    DeviceSink::Message replay = terminal->replay.lock();
    if (!replay) {
        std::string frame = TerminalFrame::encode(terminal->session, {});
        terminal->ring.appendContentsTo(frame);
        replay = std::make_shared<const std::string>(std::move(frame));
        terminal->replay = replay;
    }
    const UUID id = client->id();
    auto device = std::make_shared<Attachment>(Attachment{std::move(client)});
    queue(terminal, device, std::move(replay));
    terminal->clients.insert_or_assign(id, std::move(device));
}

void TerminalFanout::detach(const UUID& clientID) {
    std::lock_guard guard(terminal->lock);
    terminal->clients.erase(clientID);
    terminal->skipLogged.erase(clientID);
}

void TerminalFanout::discardQueuedOutput() {
    std::lock_guard guard(terminal->lock);
    for (const auto& [id, device] : terminal->clients) {
        // The frames that have not begun are the newest; one being written is finished, whole.
        const std::size_t withdrawn = device->client->withdrawOutput(device->stream);
        if (withdrawn == 0)
            continue;
        for (std::size_t dropped = 0; dropped < withdrawn; ++dropped) {
            device->queued -= device->frames.back();
            device->frames.pop_back();
        }
        device->behind = true;
        catchUpWhenDrained(terminal, device);
    }
}

void TerminalFanout::clearRecord() {
    std::lock_guard guard(terminal->lock);
    terminal->ring.clear();
    terminal->replay.reset();
}

std::vector<UUID> TerminalFanout::attached() const {
    std::lock_guard guard(terminal->lock);
    std::vector<UUID> ids;
    for (const auto& [id, device] : terminal->clients)
        ids.push_back(id);
    return ids;
}

bool TerminalFanout::fallsBehind(const Terminal& terminal, const Attachment& device, std::size_t frame,
                                 Clock::time_point now) {
    // One frame is always taken, however large.
    if (device.queued == 0)
        return false;
    const std::size_t queued = device.queued + frame;
    if (queued > terminal.limits.maxBacklog)
        return true;
    return queued > terminal.limits.minBacklog && queued > terminal.rate.bytesWithin(now);
}

void TerminalFanout::queue(const std::shared_ptr<Terminal>& terminal, const std::shared_ptr<Attachment>& device,
                           DeviceSink::Message frame) {
    const std::size_t bytes = frame->size();
    auto sent = [weakTerminal = std::weak_ptr(terminal), sentTo = std::weak_ptr(device)] {
        if (const auto alive = weakTerminal.lock())
            written(alive, sentTo);
    };
    // Its going out is handled under the lock the caller holds, so counting it after queuing is in time.
    if (device->client->sendOutput(std::move(frame), std::move(sent), device->stream)) {
        device->frames.push_back(bytes);
        device->queued += bytes;
    }
}

void TerminalFanout::written(const std::shared_ptr<Terminal>& terminal,
                             const std::weak_ptr<Attachment>& sentTo) {
    std::lock_guard guard(terminal->lock);
    const std::shared_ptr<Attachment> device = sentTo.lock();
    // A device detached meanwhile, or attached afresh, counts nothing more of the frames sent before.
    if (!device)
        return;
    if (const auto entry = terminal->clients.find(device->client->id());
        entry == terminal->clients.end() || entry->second != device)
        return;
    // Frames go out in the order they were sent.
    device->queued -= device->frames.front();
    device->frames.pop_front();
    catchUpWhenDrained(terminal, device);
}

void TerminalFanout::catchUpWhenDrained(const std::shared_ptr<Terminal>& terminal,
                                        const std::shared_ptr<Attachment>& device) {
    if (device->behind && device->queued == 0) {
        device->behind = false;
        queue(terminal, device, std::make_shared<const std::string>(terminal->catchUp()));
    }
}

} // namespace vantle
