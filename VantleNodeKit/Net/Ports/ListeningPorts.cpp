/*
 * Turns a raw list of listening sockets into the ports to offer. parseWindows splits the script's
 * output into entries; visible drops entries by port, owner and address, then keeps the best
 * address for each port. mayOffer applies the port and address tests alone, for when the owner
 * does not matter. Nothing is kept between calls.
 */
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include "Platform/PowerShell.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <utility>

namespace vantle {

namespace {

// Lower is preferred; none for an address that is not offered.
std::optional<int> rank(std::string_view address) {
    // The position in the array is the rank, so its order is the order of preference, from 0 to 3.
    // Addresses are matched as exact text, and another spelling of the same address has no rank.
    constexpr std::array<std::string_view, 4> preferred{"127.0.0.1", "0.0.0.0", "::1", "::"};
    const auto found = std::ranges::find(preferred, address);
    if (found == preferred.end())
        return std::nullopt;
    return static_cast<int>(found - preferred.begin());
}

bool isOfferedPort(int port) {
    if (port < 1 || port > 65535)
        return false;
    // Ports from 1024 up pass. Below that the list decides: 22 passes, 80 does not.
    return port > 1023 ||
           std::ranges::find(ListeningPorts::keptSystemPorts, port) != ListeningPorts::keptSystemPorts.end();
}

// Names compare without regard to case, and a Windows executable's ".exe" does not count.
bool isOwnProcess(std::string_view process) {
    std::string name(process);
    // The byte is taken as unsigned char because tolower is undefined for the negative values that
    // bytes of a non-ASCII name can have as plain char.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Done after lowering, so "Vantle-Node.EXE" also ends up as "vantle-node".
    if (name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return std::ranges::find(ListeningPorts::ownProcesses, name) != ListeningPorts::ownProcesses.end();
}

// A field of the script's output without the blanks around it.
std::string_view trimmed(std::string_view field) {
    const auto first = field.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    // Empty fields are kept so that positions hold: two tabs in a row still give three fields, the
    // middle one empty. The fields are views into the line and own no text.
    for (auto at = line.find('\t'); at != std::string_view::npos; at = line.find('\t')) {
        fields.push_back(trimmed(line.substr(0, at)));
        line.remove_prefix(at + 1);
    }
    fields.push_back(trimmed(line));
    return fields;
}

template <class Integer>
std::optional<Integer> integerOf(std::string_view text) {
    const auto value = HTTPHeadText::decimal(text);
    // in_range compares by value, so 3000000000 gives nothing for a 32-bit signed integer where a
    // bare cast would give a negative number.
    if (!value || !std::in_range<Integer>(*value))
        return std::nullopt;
    return static_cast<Integer>(*value);
}

} // namespace

std::vector<std::string> ListeningPorts::powerShellArguments() {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
            "Bypass",     "-EncodedCommand", PowerShell::encodedCommand(windowsScript)};
}

// A port too large for an int is no port of this machine, as one out of range is none.
std::vector<ListeningPorts::Entry> ListeningPorts::parseWindows(std::string_view output) {
    std::vector<Entry> entries;
    for (const std::string_view line : Unicode::splitLines(output)) {
        const auto fields = fieldsOf(line);
        // Address, port and process id are required; the process name may be absent and is then
        // empty.
        if (fields.size() < 3)
            continue;
        const auto port = integerOf<int>(fields[1]);
        if (!port)
            continue;
        entries.push_back({std::string(fields[0]), *port, integerOf<std::int32_t>(fields[2]),
                           fields.size() > 3 ? std::string(fields[3]) : std::string()});
    }
    return entries;
}

bool ListeningPorts::mayOffer(std::string_view address, int port) {
    return isOfferedPort(port) && rank(address).has_value();
}

std::vector<WireListeningPort> ListeningPorts::visible(const std::vector<Entry>& entries,
                                                       const std::set<std::int32_t>& excludingPIDs) {
    struct Kept {
        int rank;
        const Entry* entry;
    };
    // The map is ordered by port, which gives the result its order without a sort. Kept points
    // into entries, so no entry is copied while choosing.
    std::map<int, Kept> byPort;
    for (const Entry& entry : entries) {
        // An entry without a process id cannot be excluded by id, but its process name is still
        // checked.
        if (!isOfferedPort(entry.port) || (entry.pid && excludingPIDs.contains(*entry.pid)) ||
            isOwnProcess(entry.process))
            continue;
        const auto addressRank = rank(entry.address);
        if (!addressRank)
            continue;
        const auto [kept, added] = byPort.try_emplace(entry.port, Kept{*addressRank, &entry});
        if (!added && kept->second.rank > *addressRank)
            kept->second = Kept{*addressRank, &entry};
    }
    std::vector<WireListeningPort> offered;
    offered.reserve(byPort.size());
    for (const auto& [port, kept] : byPort)
        offered.push_back(WireListeningPort{port, kept.entry->process, kept.entry->address});
    return offered;
}

} // namespace vantle
