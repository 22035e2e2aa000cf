#pragma once

#include <string>

namespace vantle {

// One whole WebSocket message: text (UTF-8) or binary.
struct WebSocketMessage {
    enum class Kind { text, binary };

    Kind kind = Kind::text;
    std::string data;

    static WebSocketMessage text(std::string text) { return {Kind::text, std::move(text)}; }
    static WebSocketMessage binary(std::string bytes) { return {Kind::binary, std::move(bytes)}; }
    bool isText() const { return kind == Kind::text; }

    bool operator==(const WebSocketMessage&) const = default;
};

} // namespace vantle
