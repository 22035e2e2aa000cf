/*
 * Converts between the control server's public URL and the address it listens on. Going from URL
 * to listen address, the scheme is checked first, then the authority is split into host and port,
 * and the port alone survives. Going back, a listen address is split at its last colon and given a
 * host this PC can call. Both directions share one strict port parser and return nothing for text
 * they cannot use.
 */
#include "VantleNodeKit/Net/ControlAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace vantle {

namespace {

// The cast matters: std::isalnum is undefined for the negative values a plain char can hold.
bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The characters a host name may hold in a URL: unreserved, sub-delimiters and percent escapes.
bool isHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The whole text must be a number from 0 to 65535: "80x" stops early, "65536" overflows and "+80"
// does not parse. Zero passes, so callers that need a usable port test for it.
std::optional<std::uint16_t> decimalPort(std::string_view text) {
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return port;
}

// The host is a view into the parsed URL, without IPv6 brackets, and must not outlive that text.
struct Authority {
    std::string_view host;
    std::optional<std::uint16_t> port;
};

// The host and explicit port of "scheme://[user@]host[:port][/...]"; nothing when the text is not
// such a URL.
std::optional<Authority> authorityOf(std::string_view url) {
    const std::size_t slashes = url.find("://");
    if (slashes == std::string_view::npos)
        return std::nullopt;
    std::string_view authority = url.substr(slashes + 3);
    // Cut before looking for '@', so one in the path or query is not taken for the end of the user
    // part.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    Authority parsed;
    std::string_view rest;
    if (authority.starts_with('[')) {
        // The brackets keep the colons of an IPv6 host apart from the port's: "[::1]:8080" gives
        // host "::1" and rest ":8080".
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parsed.host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
        if (!std::all_of(parsed.host.begin(), parsed.host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return std::nullopt;
    } else {
        const std::size_t colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (!std::all_of(parsed.host.begin(), parsed.host.end(), isHostCharacter))
            return std::nullopt;
    }
    if (!rest.empty()) {
        if (rest.front() != ':')
            return std::nullopt;
        if (rest.size() > 1) {
            parsed.port = decimalPort(rest.substr(1));
            if (!parsed.port)
                return std::nullopt;
        }
    }
    return parsed;
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<std::string> ControlAddress::listen(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(url.begin(), url.begin() + colon, isSchemeCharacter))
        return std::nullopt;
    const std::string scheme = lowercased(url.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const auto authority = authorityOf(url);
    if (!authority || authority->host.empty())
        return std::nullopt;
    const std::uint16_t port = authority->port.value_or(scheme == "https" ? 443 : 80);
    return ":" + std::to_string(port);
}

std::optional<std::string> ControlAddress::selfURL(std::string_view listen) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto port = decimalPort(listen.substr(colon + 1));
    if (!port || *port == 0)
        return std::nullopt;
    std::string_view host = listen.substr(0, colon);
    // A wildcard says where to listen, not where to connect, so loopback stands in for it. Other
    // hosts are kept as written, brackets included.
    if (host.empty() || host == "0.0.0.0" || host == "[::]" || host == "::")
        host = "127.0.0.1";
    return "http://" + std::string(host) + ":" + std::to_string(*port);
}

} // namespace vantle
