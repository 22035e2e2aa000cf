#pragma once

#include <string>
#include <string_view>

namespace vantle {

// Hexadecimal digits, read and written in one place, and the percent-encoding built on them.
struct Hex {
    enum class Letters { lower, upper };

    // The value of one digit of either case; -1 for any other character.
    static int value(char digit);
    // The lowest `count` digits of `number`, most significant first.
    static void append(std::string& text, unsigned number, int count, Letters letters = Letters::lower);

    // Every byte for which `kept` is false as "%XX" with upper-case digits; the others as they are.
    static std::string percentEncoded(std::string_view text, bool (*kept)(unsigned char));
    // 0-9, A-Z and a-z: the bytes that no use of percent-encoding changes.
    static bool isASCIIAlphanumeric(unsigned char byte);
};

} // namespace vantle
