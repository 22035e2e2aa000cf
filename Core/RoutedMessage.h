#pragma once

#include "Core/HookEnvelope.h"
#include "Core/JSONValue.h"
#include "Platform/UUID.h"
#include "Platform/VariantCases.h"

#include <optional>
#include <variant>

namespace vantle {

// What a claude session reported to the node, addressed by the session's route id.
struct RoutedMessage {
    struct Payload {
        struct Hook {
            HookEnvelope envelope;
            bool operator==(const Hook&) const = default;
        };
        // A status-line report, read later for the fields the node shows.
        struct StatusLine {
            JSONValue report;
            bool operator==(const StatusLine&) const = default;
        };
        // The connection of a held request went away before it was answered.
        struct RequestClosed {
            bool operator==(const RequestClosed&) const = default;
        };

        std::variant<Hook, StatusLine, RequestClosed> value;

        VANTLE_VARIANT_CASES
        bool operator==(const Payload&) const = default;
    };

    UUID routeID;
    Payload payload;
    // Set only on a message whose HTTP request the node holds for a later answer.
    std::optional<UUID> requestID;

    RoutedMessage holding(const UUID& id) const;

    bool operator==(const RoutedMessage&) const = default;
};

} // namespace vantle
