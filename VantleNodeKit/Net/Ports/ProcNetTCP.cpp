#include "VantleNodeKit/Net/Ports/ProcNetTCP.h"

#include "Platform/AddressText.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

namespace vantle {

namespace {

// The columns of a socket row: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when
// retrnsmt uid timeout inode ..."; the kernel pads them with spaces.
constexpr std::size_t localAddressColumn = 1;
constexpr std::size_t stateColumn = 3;
constexpr std::size_t inodeColumn = 9;
constexpr std::size_t columnsRead = inodeColumn + 1;

// TCP_LISTEN in the kernel's numbering of socket states.
constexpr unsigned listenState = 0x0A;

using Columns = std::array<std::string_view, columnsRead>;

// The first columns of a row; none when it has fewer.
std::optional<Columns> columnsOf(std::string_view row) {
    Columns columns;
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < columnsRead) {
        at = row.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t end = std::min(row.find_first_of(" \t\r", at), row.size());
        columns[count++] = row.substr(at, end - at);
        at = end;
    }
    return columns;
}

// A number written in exactly `digits` hexadecimal digits.
template <class Number>
std::optional<Number> hexadecimal(std::string_view text, std::size_t digits) {
    Number value{};
    if (text.size() != digits)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The kernel prints an address as 32-bit words in this machine's byte order, each as one number, so
// laying the numbers back into memory gives the address's bytes.
template <std::size_t Words>
std::optional<std::array<unsigned char, Words * 4>> addressBytes(std::string_view hex) {
    std::array<unsigned char, Words * 4> bytes{};
    if (hex.size() != Words * 8)
        return std::nullopt;
    for (std::size_t word = 0; word < Words; ++word) {
        const auto value = hexadecimal<std::uint32_t>(hex.substr(word * 8, 8), 8);
        if (!value)
            return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    return bytes;
}

std::optional<std::string> addressText(std::string_view hex) {
    if (hex.size() == 8) {
        const auto bytes = addressBytes<1>(hex);
        return bytes ? std::optional(AddressText::ofIPv4(*bytes)) : std::nullopt;
    }
    const auto bytes = addressBytes<4>(hex);
    return bytes ? std::optional(AddressText::ofIPv6(*bytes)) : std::nullopt;
}

// A row's first column is its slot number followed by a colon; the heading's is "sl".
bool isSocketRow(std::string_view slot) {
    return slot.size() > 1 && slot.back() == ':' && decimal(slot.substr(0, slot.size() - 1));
}

std::optional<ProcNetTCP::Listener> listenerOf(std::string_view row) {
    const auto columns = columnsOf(row);
    if (!columns || !isSocketRow((*columns)[0]) ||
        hexadecimal<unsigned>((*columns)[stateColumn], 2) != listenState)
        return std::nullopt;
    const std::string_view local = (*columns)[localAddressColumn];
    const std::size_t colon = local.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto address = addressText(local.substr(0, colon));
    const auto port = hexadecimal<std::uint16_t>(local.substr(colon + 1), 4);
    const auto inode = decimal((*columns)[inodeColumn]);
    if (!address || !port || !inode)
        return std::nullopt;
    return ProcNetTCP::Listener{std::move(*address), *port, *inode};
}

} // namespace

std::vector<ProcNetTCP::Listener> ProcNetTCP::listeners(std::string_view table) {
    std::vector<Listener> found;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        if (auto listener = listenerOf(table.substr(0, end)))
            found.push_back(std::move(*listener));
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return found;
}

} // namespace vantle
