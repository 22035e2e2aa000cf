#pragma once

#include <exception>
#include <string>

namespace vantle {

// Why an HTTP exchange failed, with the text users see.
class HTTPClientFailure : public std::exception {
public:
    enum class Kind { connect, timeout, closed, malformed };

    // `address`: host, ":" and port of the address that could not be reached.
    static HTTPClientFailure connect(std::string address);
    // `seconds`: the limit of one wait for data.
    static HTTPClientFailure timeout(double seconds);
    static HTTPClientFailure closed();
    static HTTPClientFailure malformed();

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const HTTPClientFailure& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    HTTPClientFailure(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace vantle
