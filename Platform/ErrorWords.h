#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace vantle {

// The node's own words, in Korean as everything it shows, for the kinds of error that file and folder
// calls commonly meet. Both systems speak them where the system has no words of its own in Korean: Linux
// always (its words are English in the locale a node runs in), Windows when it has no Korean language
// pack (or under wine).
struct ErrorWords {
    // None for a kind the node has no words for.
    static std::optional<std::string> of(std::errc kind);
    // The words for an error number of the C library (errno): those of its kind, else the number itself
    // ("시스템 오류 <n>").
    static std::string ofNumber(int number);
};

} // namespace vantle
