#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// A 128-bit identifier of sessions, workspaces, shells, clients and tunnels. Read in
// either case; written upper case on the wire and lower case where claude expects it.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID() = default;
    explicit UUID(const Bytes& bytes) : value(bytes) {}

    // The 36-character 8-4-4-4-12 form, hexadecimal digits of either case.
    static std::optional<UUID> parse(std::string_view text);
    // A version 4 (random) identifier.
    static UUID random();

    std::string upper() const { return render(true); }
    std::string lower() const { return render(false); }
    const Bytes& bytes() const { return value; }

    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::string render(bool upperCase) const;

    Bytes value{};
};

} // namespace vantle

template <>
struct std::hash<vantle::UUID> {
    std::size_t operator()(const vantle::UUID& id) const noexcept {
        std::size_t hash = 0;
        for (std::uint8_t byte : id.bytes()) {
            hash = hash * 131 + byte;
        }
        return hash;
    }
};
