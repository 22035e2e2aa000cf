/*
 * Finds the port connection a user means by a typed key. find tries the key as a whole id, then as
 * a local port number, then as the beginning of an id, and the first match wins. A key that reads
 * as an id or a number but matches nothing goes on to the next step.
 */
#include "VantleNodeKit/Net/Ports/PortCommandLine.h"

#include "Platform/Unicode.h"

#include <algorithm>
#include <charconv>

namespace vantle::PortCommandLine {

namespace {

// A decimal integer with an optional sign, as a user types a port.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars takes a minus sign but no plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text, so "80a" is not read as 80.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The pointer leads into the given vector and is good only while that lives unchanged.
const WirePort* firstWhere(const std::vector<WirePort>& ports, auto matches) {
    const auto found = std::ranges::find_if(ports, matches);
    return found == ports.end() ? nullptr : &*found;
}

} // namespace

std::expected<WirePort, Failure> find(std::string_view key, const std::vector<WirePort>& ports) {
    const std::string trimmed(Unicode::trimWhitespaceAndLineBreaks(key));
    if (const auto id = UUID::parse(trimmed))
        if (const WirePort* port = firstWhere(ports, [&](const WirePort& p) { return p.id == *id; }))
            return *port;
    if (const auto local = decimal(trimmed))
        if (const WirePort* port =
                firstWhere(ports, [&](const WirePort& p) { return p.localPort == *local; }))
            return *port;

    const std::string prefix = Unicode::lowercased(trimmed);
    if (prefix.size() >= shortestPrefix) {
        std::vector<const WirePort*> found;
        for (const WirePort& port : ports)
            if (port.id.lower().starts_with(prefix))
                found.push_back(&port);
        // A prefix counts only when it fits one id; several matches are an error, not a pick of
        // the first.
        if (found.size() == 1)
            return *found.front();
        if (found.size() > 1)
            return std::unexpected(Failure{"'" + trimmed + "'로 시작하는 포트 연결이 여럿이에요"});
    }
    return std::unexpected(Failure{"그런 포트 연결이 없어요: " + trimmed});
}

} // namespace vantle::PortCommandLine
