#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// The report that the mesh helper prints for its control check: whether this machine can
// serve as the control PC for devices outside its local network. The helper decides what
// each field holds; the node passes it on and reads only the verdict.
struct WireControlReport {
    struct Mapping {
        std::optional<std::string> method{};
        bool ok = false;
        std::optional<std::string> externalIP{};
        std::optional<std::int64_t> externalPort{};
        std::optional<std::string> error{};

        bool operator==(const Mapping&) const = default;
        VANTLE_WIRE_FIELDS(Mapping, method, ok, externalIP, externalPort, error)
    };

    struct SelfConnect {
        bool tried = false;
        bool ok = false;
        std::optional<std::string> error{};

        bool operator==(const SelfConnect&) const = default;
        VANTLE_WIRE_FIELDS(SelfConnect, tried, ok, error)
    };

    // The verdict that asks the user to confirm from outside while the helper keeps running.
    static constexpr std::string_view needsConfirmation = "needsConfirmation";

    std::string verdict{};
    std::vector<std::string> reasons{};
    std::optional<std::vector<std::string>> advice{};
    std::optional<std::string> publicIPv4{};
    std::optional<std::vector<std::string>> localIPv4s{};
    std::optional<std::string> gateway{};
    bool mappingVariesByDestination = false;
    Mapping tcp{};
    Mapping udp{};
    SelfConnect selfConnect{};
    std::optional<std::string> probeURL{};
    std::optional<std::int64_t> localTCPPort{};
    std::optional<std::vector<std::string>> steps{};

    // The report on one line of the helper's output; nothing when it does not decode.
    static std::optional<WireControlReport> fromLine(std::string_view line);

    bool operator==(const WireControlReport&) const = default;
    VANTLE_WIRE_FIELDS(WireControlReport, verdict, reasons, advice, publicIPv4, localIPv4s, gateway,
                       mappingVariesByDestination, tcp, udp, selfConnect, probeURL, localTCPPort, steps)
};

} // namespace vantle
