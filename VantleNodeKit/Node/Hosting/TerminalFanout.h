#pragma once

#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/ScreenClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vantle {

// Carries one terminal's raw output to every device attached to it, as binary frames (the terminal's id,
// then the bytes), and keeps the newest 2 MiB so that a device that attaches first gets what is already
// on the terminal. Output and attaching both hold the lock while they queue frames, so each device gets
// every byte exactly once, in the replay or in a later frame. Queuing never waits for a device.
class TerminalFanout {
public:
    static constexpr std::size_t ringCapacity = 2 * 1024 * 1024;

    explicit TerminalFanout(UUID session, std::size_t capacity = ringCapacity);

    const UUID& session() const { return terminal; }

    // Records one chunk and forwards it; called on the terminal's reader thread.
    void output(std::string_view data);
    // Replays the record to the device and attaches it (again, for a device already attached).
    void attach(std::shared_ptr<ScreenClient> client);
    void detach(const UUID& clientID);
    // Forgets the record (a new process in the same terminal); attached devices stay.
    void clearRecord();
    std::vector<UUID> attached() const;

private:
    const UUID terminal;
    mutable std::mutex lock; // guards the fields below
    ByteRing ring;
    std::map<UUID, std::shared_ptr<ScreenClient>> clients;
};

} // namespace vantle
