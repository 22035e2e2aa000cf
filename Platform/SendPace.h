#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vantle {

// Whether a peer keeps up with what waits for it, judged by what it has taken: each piece must be taken
// within the limit after the one before it was due. A piece taken early lends the time it saved to the
// next, up to one limit: the peer's system takes bytes in bursts as its reader frees room (over loopback,
// whose segments are 64 KiB, a reader of 64 KiB every 9 s is acknowledged 128 KiB every 18 s), while a
// peer that once read fast and then stopped is still let go within two limits of its last piece.
class SendPace {
public:
    using Clock = std::chrono::steady_clock;

    // Judging from `now`, when the peer had taken `taken` bytes in all.
    SendPace(std::chrono::milliseconds limit, std::size_t piece, std::uint64_t taken, Clock::time_point now);

    // Counts what the peer has taken by `now`, `taken` bytes in all: whether it still keeps the pace.
    // A piece counts as taken when it is counted: the later it is looked for, the more time the peer has.
    bool kept(std::uint64_t taken, Clock::time_point now);
    // When the next piece must have been taken.
    Clock::time_point due() const { return due_; }

private:
    std::chrono::milliseconds limit_;
    std::size_t piece_;
    // What the peer had taken when the pieces counted so far were.
    std::uint64_t counted_;
    Clock::time_point due_;
};

} // namespace vantle
