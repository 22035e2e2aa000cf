#pragma once

namespace vantle::control {

// The bytes of a terminal's output stream that begin, end or break off its sequences.
constexpr unsigned char escape = 0x1B;
constexpr unsigned char bell = 0x07;
constexpr unsigned char cancel = 0x18;
constexpr unsigned char substitute = 0x1A;

// A cancel or a substitute abandons the sequence it comes in.
constexpr bool abortsSequence(unsigned char byte) {
    return byte == cancel || byte == substitute;
}

} // namespace vantle::control
