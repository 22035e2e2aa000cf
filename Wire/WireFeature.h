/*
 * Holds feature names as compile-time constants; WireHello::supports matches names exactly, case
 * included, so changing a text here stops it matching a hello that lists the old one.
 */
#pragma once

#include <string_view>

namespace vantle::WireFeature {

// The names of the optional node features that a hello lists.
inline constexpr std::string_view shells = "shells";
inline constexpr std::string_view agentChat = "agentChat";
inline constexpr std::string_view nodeSettings = "nodeSettings";
inline constexpr std::string_view setupTerminal = "setupTerminal";
inline constexpr std::string_view presence = "presence";
inline constexpr std::string_view appToken = "appToken";
// The listed text is "import", unlike the constant's own name.
inline constexpr std::string_view importWorkspaces = "import";
inline constexpr std::string_view screen = "screen";
inline constexpr std::string_view machineShells = "machineShells";
inline constexpr std::string_view account = "account";

} // namespace vantle::WireFeature
