/*
 * Builds small executable images in memory and checks which of them yield a subsystem number. The
 * image helper writes the fields at the offsets the reader follows, and single bytes are then
 * spoiled to break one condition at a time. isWindowless is checked on the same images: true for
 * subsystem 2, false for 3.
 */
#include "Platform/PortableExecutable.h"

#include <gtest/gtest.h>

namespace vantle::PortableExecutableTests {

namespace {

// A minimal image: "MZ", the PE header's offset at 0x3C, "PE\0\0" there, the subsystem 0x5C past it.
std::string image(std::uint32_t headerAt, std::uint16_t subsystem, size_t size = 1024) {
    // The size must be at least 0x40, since the offset field is written without a check. The
    // signature and the subsystem are written only where they fit, so an image can end before its
    // header does.
    std::string bytes(size, '\0');
    bytes.replace(0, 2, "MZ");
    for (int shift = 0; shift < 4; ++shift)
        bytes[0x3C + shift] = static_cast<char>((headerAt >> (8 * shift)) & 0xFF);
    if (headerAt + 4 <= size)
        bytes.replace(headerAt, 4, std::string("PE\0\0", 4));
    if (headerAt + 0x5E <= size) {
        // Low byte first: 0x0102 is stored as 02 01, so a reader that took one byte or swapped
        // them would fail that case.
        bytes[headerAt + 0x5C] = static_cast<char>(subsystem & 0xFF);
        bytes[headerAt + 0x5D] = static_cast<char>(subsystem >> 8);
    }
    return bytes;
}

} // namespace

TEST(PortableExecutable, ReadsTheSubsystemOnlyFromAWholeHeader) {
    auto badSignature = image(0x80, 2);
    // 0x83 is the last of the four signature bytes that start at 0x80.
    badSignature[0x83] = 1;
    auto noMZ = image(0x80, 2);
    noMZ[0] = 'Z';
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint16_t> subsystem;
    };
    // The subsystem ends 0x5E bytes past the header's start. From 4096 - 0x5E it ends exactly at
    // byte 4,096 and is read; one byte later it is refused, although the image has 8,192 bytes.
    const Case cases[] = {
        {"graphical", image(0x80, 2), 2},
        {"console", image(0x80, 3), 3},
        {"a large subsystem value", image(0x80, 0x0102), 0x0102},
        {"header ending exactly at the window", image(4096 - 0x5E, 2, 8192), 2},
        {"header past the first 4,096 bytes", image(4096 - 0x5D, 2, 8192), std::nullopt},
        {"header past the end of a short image", image(0x200, 2, 0x200 + 0x5D), std::nullopt},
        {"zero header offset", image(0, 2), std::nullopt},
        {"bad signature", badSignature, std::nullopt},
        {"no MZ", noMZ, std::nullopt},
        {"too short for the offset", "MZ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortableExecutable::subsystem(c.bytes), c.subsystem) << c.name;
    EXPECT_TRUE(PortableExecutable::isWindowless(image(0x80, 2)));
    EXPECT_FALSE(PortableExecutable::isWindowless(image(0x80, 3)));
}

} // namespace vantle::PortableExecutableTests
