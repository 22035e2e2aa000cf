/*
 * Turns the stored VNC password into JSON text and back. Neither direction checks that the port
 * lies within 1 to 65535: ScreenSetup does so before saving, and a stored port outside the range
 * matches no port VNCRelay accepts.
 */
#include "VantleNodeKit/Net/VNC/VNCSecret.h"

#include "Platform/JSONText.h"

#include <limits>

namespace vantle {

std::string VNCSecret::encoded() const {
    nlohmann::json document{{"password", password}};
    if (port)
        document["port"] = *port;
    return JSONText::write(std::move(document));
}

std::optional<VNCSecret> VNCSecret::decode(std::string_view text) {
    const auto document = JSONText::parse(text);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto password = document->find("password");
    if (password == document->end() || !password->is_string())
        return std::nullopt;
    VNCSecret secret{std::nullopt, password->get<std::string>()};
    // A null "port" counts as absent.
    if (const auto port = document->find("port"); port != document->end() && !port->is_null()) {
        if (!port->is_number_integer())
            return std::nullopt;
        const auto value = port->get<std::int64_t>();
        // Checked before the cast: 3000000000 fits the 64-bit value but not an int, and makes the
        // whole text unusable.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        secret.port = static_cast<int>(value);
    }
    return secret;
}

} // namespace vantle
