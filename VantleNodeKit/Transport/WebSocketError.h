#pragma once

#include <exception>
#include <string>

namespace vantle {

// A frame that cannot be decoded. The connection ends on it; the text is for logs and tests.
class WebSocketError : public std::exception {
public:
    enum class Kind { protocolError, tooLarge };

    static WebSocketError protocolError(std::string text) { return {Kind::protocolError, std::move(text)}; }
    static WebSocketError tooLarge() { return {Kind::tooLarge, "too large"}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const WebSocketError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    WebSocketError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace vantle
