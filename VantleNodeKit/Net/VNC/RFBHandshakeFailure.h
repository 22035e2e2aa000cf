#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vantle {

// Why the node could not authenticate to a VNC server: the server refused or the exchange
// broke off (refused, with the text the viewer is shown), or the server offers neither VNC
// authentication nor none (unsupported: the viewer may still talk to the server itself).
class RFBHandshakeFailure : public std::exception {
public:
    enum class Kind { refused, unsupported };

    static RFBHandshakeFailure refused(std::string text) { return {Kind::refused, std::move(text)}; }
    static RFBHandshakeFailure unsupported() { return {Kind::unsupported, {}}; }

    Kind kind() const { return kind_; }
    // The user text when refused, else empty.
    const std::string& text() const { return text_; }
    const char* what() const noexcept override {
        return kind_ == Kind::refused ? text_.c_str() : "no usable RFB security type";
    }

    bool operator==(const RFBHandshakeFailure& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    RFBHandshakeFailure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace vantle
