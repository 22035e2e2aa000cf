#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle {

// The header of a Windows program image, as far as the node needs it: the subsystem the program was
// built for. The windowless launcher copy is the node's own program marked for the graphical subsystem.
struct PortableExecutable {
    static constexpr std::uint16_t graphicalSubsystem = 2;
    static constexpr std::uint16_t consoleSubsystem = 3;

    // The optional header's Subsystem field, read from the first 4,096 bytes of the image; none when
    // they do not hold a whole PE header.
    static std::optional<std::uint16_t> subsystem(std::string_view image);

    static bool isWindowless(std::string_view image) { return subsystem(image) == graphicalSubsystem; }
};

} // namespace vantle
