#pragma once

#include "VantleNodeKit/Transport/RequestPlaces.h"
#include "VantleNodeKit/Transport/RequestRest.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vantle {

// Where a connection the server accepted is in its life. It goes through these stages in this order,
// leaving out those it does not need, and may end in any of them (see AcceptedConnection::end):
//
//   AwaitingHead ─► AwaitingRest ─► AwaitingPlace ─► InPlace: reading its body and answered, answered
//                                                    at once, or serving as a WebSocket
//
// Until it is in its place it costs no thread: the pending heads keep it (see PendingHeads), each stage
// under a deadline of its own. Its head is judged as it leaves the first stage.
struct ConnectionStage {
    using Clock = std::chrono::steady_clock;

    // What a connection does once it has its place.
    enum class Task {
        // Reads its body, from a peer that may send it slowly, then is answered.
        readBody,
        // Has what its answer needs: its head, and its small body when it has one.
        answer,
        // Its WebSocket handshake was answered and its first message arrived: it serves as a WebSocket.
        webSocket,
    };

    // Its head is awaited, by the watch of the accepting thread that accepted it.
    struct AwaitingHead {};
    // What its request needs before it takes a place is awaited, by the same watch: a stranger's small
    // body, or the first message of the WebSocket whose handshake was answered.
    struct AwaitingRest {
        RequestRest rest;
    };
    // It has what it needs before a place, since `since`, and waits for one.
    struct AwaitingPlace {
        Clock::time_point since;
        Task then;
        // For a WebSocket whose first message proved its credential: what tells it why it is let go
        // instead, should that credential hold its share of places when it looks for one.
        std::optional<std::string> overShare = std::nullopt;
    };
    // It has its place, given back when it ends.
    struct InPlace {
        Task task;
        std::shared_ptr<RequestPlaces::Place> place;
    };

    std::variant<AwaitingHead, AwaitingRest, AwaitingPlace, InPlace> now = AwaitingHead{};
};

} // namespace vantle
