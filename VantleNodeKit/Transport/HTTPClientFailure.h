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
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const HTTPClientFailure& other) const { return kind_ == other.kind_ && description_ == other.description_; }

private:
    HTTPClientFailure(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string description_;
};

} // namespace vantle
