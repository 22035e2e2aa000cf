#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The password of this PC's VNC server, kept in vnc.json so that the screen relay can answer the
// server's authentication itself: {"password": text, "port": integer}, "port" absent when the
// password holds for any port.
struct VNCSecret {
    std::optional<int> port;
    std::string password;

    std::string encoded() const;
    // Nothing unless the text is an object with a text "password"; a "port" that is not an
    // integer makes the file unusable too. Other keys are ignored.
    static std::optional<VNCSecret> decode(std::string_view text);

    friend bool operator==(const VNCSecret&, const VNCSecret&) = default;
};

} // namespace vantle
