#pragma once

#include <exception>
#include <string>

namespace vantle {

// Why a client handshake failed: the other side answered the upgrade with another status
// (refused, with the answer's body as the reason), or anything else went wrong on the way
// (unreachable, with that failure's text).
class WebSocketConnectFailure : public std::exception {
public:
    enum class Kind { refused, unreachable };

    static WebSocketConnectFailure refused(int status, std::string reason) {
        return {Kind::refused, status, std::move(reason)};
    }
    static WebSocketConnectFailure unreachable(std::string text) { return {Kind::unreachable, 0, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The answer's status when refused, else 0.
    int status() const { return status_; }
    // The reason when refused, the failure's text when unreachable.
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const WebSocketConnectFailure& other) const { return kind_ == other.kind_ && status_ == other.status_ && text_ == other.text_; }

private:
    WebSocketConnectFailure(Kind kind, int status, std::string text)
        : kind_(kind), status_(status), text_(std::move(text)) {}

    Kind kind_;
    int status_;
    std::string text_;
};

} // namespace vantle
