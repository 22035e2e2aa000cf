#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Base64 in the standard alphabet with padding, and the URL-safe alphabet without
// padding used for tokens.
struct Base64 {
    static std::string encode(std::string_view bytes);
    static std::string encodeURL(std::string_view bytes);
    // Standard alphabet with padding; nothing when the text is not canonical base64.
    static std::optional<std::string> decode(std::string_view text);
};

} // namespace vantle
