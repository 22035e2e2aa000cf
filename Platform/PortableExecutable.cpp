/*
 * Follows the offset stored near the start of the image to the PE signature and reads the
 * subsystem number behind it, checking each position against the window first.
 */
#include "Platform/PortableExecutable.h"

#include <algorithm>

namespace vantle {

namespace {

constexpr size_t headerWindow = 4096;
constexpr size_t headerOffsetAt = 0x3C;
// From the PE signature to the end of the Subsystem field.
constexpr size_t subsystemAt = 0x5C;
constexpr size_t neededAfterSignature = 0x5E;

std::uint32_t littleEndian(std::string_view bytes, size_t at, size_t size) {
    std::uint32_t value = 0;
    for (size_t index = size; index-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

} // namespace

std::optional<std::uint16_t> PortableExecutable::subsystem(std::string_view image) {
    image = image.substr(0, std::min(image.size(), headerWindow));
    if (image.size() < headerOffsetAt + 4 || !image.starts_with("MZ"))
        return std::nullopt;
    const size_t signatureAt = littleEndian(image, headerOffsetAt, 4);
    // The offset comes from the image, so it is compared with the size before the subtraction,
    // which could otherwise wrap. A signature at 0x80 needs 0x80 + 0x5E = 0xDE bytes.
    if (signatureAt == 0 || signatureAt > image.size() || image.size() - signatureAt < neededAfterSignature)
        return std::nullopt;
    // The explicit length keeps the two zero bytes in the comparison.
    if (image.substr(signatureAt, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    return static_cast<std::uint16_t>(littleEndian(image, signatureAt + subsystemAt, 2));
}

} // namespace vantle
