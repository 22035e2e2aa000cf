#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// This machine's view of the device network that the mesh helper runs: where it stands,
// the control server it runs, the other machines, web access through the hosted relay and
// the hosted-service account it joined with.
struct WireNet {
    enum class Phase { off, starting, joined, failed };
    // How far the control server is reachable.
    enum class Scope { local, internet };

    struct Control {
        // The control server's address that other machines use.
        std::string url{};
        bool running = false;
        Scope scope = Scope::local;
        std::optional<std::string> localURL{};
        // Whether the router's port could be opened automatically.
        std::optional<bool> mapped{};
        // Whether machines inside the local network reach the public address.
        std::optional<bool> loopback{};
        // The public address before it changed (machines must then be invited again).
        std::optional<std::string> previousURL{};

        bool operator==(const Control&) const = default;
        VANTLE_WIRE_FIELDS(Control, url, running, scope, localURL, mapped, loopback, previousURL)
    };

    struct Machine {
        std::string id{};
        // The name the machine's node reported for itself, else its host name.
        std::string name{};
        std::optional<std::string> hostname{};
        // Empty when unknown.
        std::string os{};
        bool online = false;
        // Connected directly rather than through a relay.
        bool direct = false;
        std::optional<std::string> relay{};

        bool operator==(const Machine&) const = default;
        VANTLE_WIRE_FIELDS(Machine, id, name, hostname, os, online, direct, relay)
    };

    struct Web {
        enum class Status { connecting, online, failed };

        // This node's public key for the hosted relay.
        std::optional<std::string> key{};
        // A relay certificate is installed.
        bool enabled = false;
        std::optional<Status> status{};
        std::optional<std::string> message{};

        bool operator==(const Web&) const = default;
        VANTLE_WIRE_FIELDS(Web, key, enabled, status, message)
    };

    struct Account {
        std::string email{};

        // Not empty, at most 254 characters, holds "@" and no control or white-space character.
        static bool isEmail(std::string_view text);
        // 1 to 63 of the characters a-z, 0-9, ".", "_" and "-".
        static bool isNetworkName(std::string_view text);
        // Whether the mesh user is the network itself or one of its members ("network@...").
        static bool user(std::string_view user, std::string_view isIn);

        bool operator==(const Account&) const = default;
        VANTLE_WIRE_FIELDS(Account, email)
    };

    Phase phase = Phase::off;
    // The latest message for the user about the device network.
    std::optional<std::string> message{};
    // This machine's host name in the device network.
    std::optional<std::string> name{};
    // Present when this machine is the control PC and its address is settled.
    std::optional<Control> control{};
    std::vector<Machine> machines{};
    std::optional<Web> web{};
    std::optional<Account> account{};

    // Off, in no network, knowing no machine: the state before anything is known.
    static WireNet off() { return {}; }

    // The name of the first machine with this id.
    std::optional<std::string> machineName(std::string_view id) const;

    bool operator==(const WireNet&) const = default;
    VANTLE_WIRE_FIELDS(WireNet, phase, message, name, control, machines, web, account)
};

template <>
struct WireRawValues<WireNet::Phase> {
    static constexpr std::array<std::string_view, 4> values{"off", "starting", "joined", "failed"};
};

template <>
struct WireRawValues<WireNet::Scope> {
    static constexpr std::array<std::string_view, 2> values{"local", "internet"};
};

template <>
struct WireRawValues<WireNet::Web::Status> {
    static constexpr std::array<std::string_view, 3> values{"connecting", "online", "failed"};
};

} // namespace vantle
