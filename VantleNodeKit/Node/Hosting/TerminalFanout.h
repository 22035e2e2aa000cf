#pragma once

#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vantle {

// Carries one terminal's raw output to every device attached to it, as binary frames (the terminal's id,
// then the bytes), and keeps the newest 2 MiB so that a device that attaches first gets what is already
// on the terminal. Output and attaching both hold the lock while they queue frames, so each device that
// keeps up gets every byte exactly once, in the replay or in a later frame. Queuing never waits for a
// device.
//
// A device that reads more slowly than the terminal writes is not let go: once the output queued for it
// passes the backlog limit, it falls behind and is sent nothing more until all it was sent has gone out;
// then it gets the terminal's current state in one frame (a reset, then the newest output) and live
// output again, as a terminal multiplexer treats a slow client. Neither the terminal nor the other
// devices wait for it, and what it holds of this terminal stays near the limit.
class TerminalFanout {
public:
    static constexpr std::size_t ringCapacity = 2 * 1024 * 1024;
    static constexpr std::size_t backlogLimit = 1024 * 1024;
    // How much of the newest output brings a device that fell behind up to date: as much as the node's
    // own screen starts again from after a flood, a whole screen many times over.
    static constexpr std::size_t catchUpBytes = 256 * 1024;
    // Resets the device's terminal (RIS) before the newest output is drawn on it afresh.
    static constexpr std::string_view reset = "\x1b"
                                              "c";

    explicit TerminalFanout(UUID session, std::size_t capacity = ringCapacity,
                            std::size_t deviceBacklog = backlogLimit);

    const UUID& session() const;

    // Records one chunk and forwards it; called on the terminal's reader thread.
    void output(std::string_view data);
    // Replays the record to the device and attaches it (again, for a device already attached).
    void attach(std::shared_ptr<ConnectedDevice> client);
    void detach(const UUID& clientID);
    // Forgets the record (a new process in the same terminal); attached devices stay.
    void clearRecord();
    std::vector<UUID> attached() const;

private:
    struct Attachment;
    // Shared with the callbacks of frames still on their way to devices.
    struct Terminal;

    // Queues a frame for the device and counts it as its backlog until it has gone out.
    static void queue(const std::shared_ptr<Terminal>& terminal, const std::shared_ptr<Attachment>& device,
                      DeviceSink::Message frame);
    // A frame went out: a device that fell behind and has now caught up is brought up to date.
    static void written(const std::shared_ptr<Terminal>& terminal, const std::weak_ptr<Attachment>& sentTo,
                        std::size_t bytes);

    const std::shared_ptr<Terminal> terminal;
};

} // namespace vantle
