/*
 * Computes the answer to a VNC challenge: the password becomes a DES key, and each full block of
 * the challenge is encrypted with it on its own, without chaining.
 */
#include "VantleNodeKit/Net/VNC/VNCAuth.h"

#include "VantleNodeKit/Net/VNC/DES.h"

#include <algorithm>
#include <cstddef>

namespace vantle {
namespace {

std::uint8_t reversedBits(std::uint8_t byte) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // The lowest bit goes in first and ends up highest: 0x01 becomes 0x80 and 0x61 becomes
        // 0x86.
        reversed = static_cast<std::uint8_t>((reversed << 1) | ((byte >> bit) & 1));
    }
    return reversed;
}

DES::Key keyOf(std::string_view password) {
    // The braces zero the key, which pads a password of fewer than eight bytes.
    DES::Key key{};
    std::size_t length = std::min(password.size(), key.size());
    for (std::size_t i = 0; i < length; ++i) {
        key[i] = reversedBits(static_cast<std::uint8_t>(password[i]));
    }
    return key;
}

} // namespace

std::string VNCAuth::response(std::string_view challenge, std::string_view password) {
    DES cipher(keyOf(password));
    std::string response;
    DES::Block block;
    for (std::size_t start = 0; start + block.size() <= challenge.size(); start += block.size()) {
        std::copy_n(challenge.begin() + start, block.size(), block.begin());
        DES::Block encrypted = cipher.encrypt(block);
        response.append(encrypted.begin(), encrypted.end());
    }
    return response;
}

} // namespace vantle
