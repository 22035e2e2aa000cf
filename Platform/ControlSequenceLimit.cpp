#include "Platform/ControlSequenceLimit.h"

#include "Platform/ControlBytes.h"

namespace vantle {

namespace {

bool isParameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

} // namespace

std::string_view ControlSequenceLimit::apply(std::string_view bytes) {
    // Nothing is copied until a byte is dropped, which real programs never make happen.
    std::size_t index = 0;
    while (index < bytes.size() && step(static_cast<unsigned char>(bytes[index])))
        ++index;
    if (index == bytes.size())
        return bytes;
    kept.assign(bytes.substr(0, index));
    for (++index; index < bytes.size(); ++index) {
        if (step(static_cast<unsigned char>(bytes[index])))
            kept.push_back(bytes[index]);
    }
    return kept;
}

void ControlSequenceLimit::reset() {
    inSequence = false;
    separators = 0;
}

// A sequence ends at its final byte, or where libvterm gives it up: a cancel, or an escape, which may begin
// the next one. Any other byte, a control or one libvterm ignores, leaves the count where it is.
bool ControlSequenceLimit::step(unsigned char byte) {
    if (!inSequence) {
        if (byte == '[') {
            inSequence = true;
            separators = 0;
        }
        return true;
    }
    if (isParameter(byte)) {
        if (byte == ';' || byte == ':')
            ++separators;
        return separators < maxParameters;
    }
    if (isFinal(byte) || byte == control::escape || control::abortsSequence(byte))
        inSequence = false;
    return true;
}

} // namespace vantle
