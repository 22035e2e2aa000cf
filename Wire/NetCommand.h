/*
 * Models one network request as a variant of small structs, each carrying its own wire name and
 * field list. WireCoding reads a struct through that list, so a field that is not optional must be
 * present and not null. StartControl has its own wireDecode, which WireCoding prefers over the
 * list.
 */
#pragma once

#include "Wire/WireNet.h"

#include <variant>

namespace vantle {

// A device-network operation that a device asks for (the "net." client messages).
struct NetCommand {
    struct Join {
        static constexpr std::string_view type = "net.join";
        std::string invite{};
        bool operator==(const Join&) const = default;
        VANTLE_WIRE_FIELDS(Join, invite)
    };
    struct StartControl {
        static constexpr std::string_view type = "net.control.start";
        std::optional<std::string> url{};
        // This default is what remains when wireDecode does not find "internet".
        WireNet::Scope scope = WireNet::Scope::local;
        bool operator==(const StartControl&) const = default;
        VANTLE_WIRE_FIELDS(StartControl, url, scope)
        // Only the exact text "internet" reaches the internet; anything else stays local.
        static StartControl wireDecode(const nlohmann::json& json);
    };
    struct EnableWeb {
        static constexpr std::string_view type = "net.web.enable";
        std::string cert{};
        bool operator==(const EnableWeb&) const = default;
        VANTLE_WIRE_FIELDS(EnableWeb, cert)
    };
    struct Login {
        static constexpr std::string_view type = "net.login";
        std::string invite{};
        std::string email{};
        std::string network{};
        // May be missing or null on the wire, whereas the three fields above must be present.
        std::optional<std::string> cert{};
        bool operator==(const Login&) const = default;
        VANTLE_WIRE_FIELDS(Login, invite, email, network, cert)
    };
    struct Leave {
        static constexpr std::string_view type = "net.leave";
        bool operator==(const Leave&) const = default;
        // With no fields the payload encodes as {}, yet decoding still demands an object.
        VANTLE_WIRE_FIELDS(Leave)
    };
    struct StopControl {
        static constexpr std::string_view type = "net.control.stop";
        bool operator==(const StopControl&) const = default;
        VANTLE_WIRE_FIELDS(StopControl)
    };
    struct Invite {
        static constexpr std::string_view type = "net.invite";
        bool operator==(const Invite&) const = default;
        VANTLE_WIRE_FIELDS(Invite)
    };
    struct DisableWeb {
        static constexpr std::string_view type = "net.web.disable";
        bool operator==(const DisableWeb&) const = default;
        VANTLE_WIRE_FIELDS(DisableWeb)
    };
    struct Logout {
        static constexpr std::string_view type = "net.logout";
        bool operator==(const Logout&) const = default;
        VANTLE_WIRE_FIELDS(Logout)
    };

    using Kind =
        std::variant<Join, StartControl, EnableWeb, Login, Leave, StopControl, Invite, DisableWeb, Logout>;

    // A default-constructed command holds the first alternative, a Join with an empty invite.
    Kind kind;

    // The view refers to a static constant, so it outlives the command; a held Login gives
    // "net.login".
    std::string_view type() const {
        return std::visit([](const auto& command) { return std::remove_cvref_t<decltype(command)>::type; },
                          kind);
    }

    // The variants must hold the same alternative to be equal, so a Leave never equals a Logout
    // although both are empty.
    bool operator==(const NetCommand&) const = default;
};

} // namespace vantle
