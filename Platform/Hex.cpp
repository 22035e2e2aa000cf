/*
 * Turns hexadecimal digits into numbers and back, and percent-encodes text one byte at a time,
 * using append for the two digits after each "%".
 */
#include "Platform/Hex.h"

namespace vantle {

int Hex::value(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

void Hex::append(std::string& text, unsigned number, int count, Letters letters) {
    const char* digits = letters == Letters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The first shift selects the highest digit wanted: with a count of 2 it is 4, then 0, so 0x2F
    // is written as 2, then F. A count of zero or less appends nothing.
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
        text += digits[(number >> shift) & 0xF];
}

std::string Hex::percentEncoded(std::string_view text, bool (*kept)(unsigned char)) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kept(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            append(encoded, byte, 2, Letters::upper);
        }
    }
    return encoded;
}

bool Hex::isASCIIAlphanumeric(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

} // namespace vantle
