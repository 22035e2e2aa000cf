#pragma once

#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vantle {

class PTYProcess;

// Carries one terminal's raw output to every device attached to it, as binary frames (the terminal's id,
// then the bytes), and keeps the newest 2 MiB so that a device that attaches first gets what is already
// on the terminal. Output and attaching both hold the lock while they queue frames, so each device that
// keeps up gets every byte exactly once, in the replay or in a later frame. Queuing never waits for a
// device.
//
// A device that reads more slowly than the terminal writes is not let go. It is skipped ahead only once
// it is really behind, in time as well as in bytes: the output queued for it is more than the terminal
// wrote over the last second (its recent rate) and more than a few MiB, or more than the most one device
// may hold of one terminal. It is then sent nothing more until all it was sent has gone out, and then gets
// the terminal's current state in one frame (a reset, then the newest output) and live output again, as a
// terminal multiplexer treats a slow client. A device that reads as fast as the terminal writes, or pauses
// for less than a second, is never skipped: it gets every byte in order. Neither the terminal nor the other
// devices wait for a slow one, and the log says when one is skipped ahead and how far behind it was.
//
// An interrupt typed into the terminal drops what is queued for the devices, as the terminal drops the
// output it holds for its reader (discardQueuedOutput), so that what the program prints after it is not
// held up behind a flood from before. A device that lost output that way is brought up to date as one
// that fell behind.
class TerminalFanout {
public:
    using Clock = std::chrono::steady_clock;

    // When a device counts as behind, and how often the log may say so.
    struct Limits {
        // Behind: more queued than the terminal wrote over this window...
        Clock::duration window = std::chrono::seconds(1);
        // ...and more than this, so that a device is never skipped for a short burst of a quiet terminal.
        std::size_t minBacklog = 4 << 20;
        // Behind whatever the rate: the most one device holds of one terminal's output, about a second of
        // the fastest pseudo terminal's (besides the frame being written).
        std::size_t maxBacklog = 64 << 20;
        // At most one line in the log per device and terminal this often.
        Clock::duration logInterval = std::chrono::seconds(5);
        std::function<Clock::time_point()> now = Clock::now;
    };

    static constexpr std::size_t ringCapacity = 2 * 1024 * 1024;
    // How much of the newest output brings a device that fell behind up to date: as much as the node's
    // own screen starts again from after a flood, a whole screen many times over.
    static constexpr std::size_t catchUpBytes = 256 * 1024;
    // Resets the device's terminal (RIS) before the newest output is drawn on it afresh.
    static constexpr std::string_view reset = "\x1b"
                                              "c";

    explicit TerminalFanout(UUID session, std::size_t capacity = ringCapacity);
    TerminalFanout(UUID session, std::size_t capacity, Limits limits);

    // Makes the process's terminal the fan-out's source: every chunk it reads is recorded and forwarded,
    // and what is queued for the devices is dropped whenever the terminal drops what it holds.
    static void follow(const std::shared_ptr<TerminalFanout>& fanout, PTYProcess& process);

    const UUID& session() const;

    // Records one chunk and forwards it; called on the terminal's reader thread.
    void output(std::string_view data);
    // Replays the record to the device and attaches it (again, for a device already attached).
    void attach(std::shared_ptr<ConnectedDevice> client);
    void detach(const UUID& clientID);
    // Drops the output queued for every attached device that has not begun to go out. Every device, not
    // only the one that typed the interrupt: the terminal drops its output for every reader, and a device
    // left with the flood would show the prompt late for the same reason. The record keeps every byte.
    void discardQueuedOutput();
    // Forgets the record (a new process in the same terminal); attached devices stay.
    void clearRecord();
    std::vector<UUID> attached() const;

private:
    struct Attachment;
    // Shared with the callbacks of frames still on their way to devices.
    struct Terminal;

    // Whether the device is really behind once `frame` is queued for it too.
    static bool fallsBehind(const Terminal& terminal, const Attachment& device, std::size_t frame, Clock::time_point now);
    // Queues a frame for the device and counts it as its backlog until it has gone out.
    static void queue(const std::shared_ptr<Terminal>& terminal, const std::shared_ptr<Attachment>& device,
                      DeviceSink::Message frame);
    // A frame went out: a device that fell behind and has now caught up is brought up to date.
    static void written(const std::shared_ptr<Terminal>& terminal, const std::weak_ptr<Attachment>& sentTo);
    // Once nothing is queued for a device that fell behind, it gets the terminal's current state.
    static void catchUpWhenDrained(const std::shared_ptr<Terminal>& terminal,
                                   const std::shared_ptr<Attachment>& device);

    const std::shared_ptr<Terminal> terminal;
};

} // namespace vantle
