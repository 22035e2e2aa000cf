/*
 * Feeds a byte ring in chunks of several sizes and compares what it holds with the end of the
 * whole input, then checks that it can be filled again after a clear.
 */
#include "VantleNodeKit/Node/Hosting/ByteRing.h"

#include <gtest/gtest.h>

namespace vantle::ByteRingTests {

namespace {

// Steps of 7 modulo 251 repeat only after 251 bytes. That divides none of the capacities below, so
// bytes left over from one ring length earlier do not match.
std::string pattern(std::size_t length, std::size_t offset = 0) {
    std::string bytes(length, '\0');
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<char>((index + offset) * 7 % 251);
    }
    return bytes;
}

} // namespace

TEST(ByteRing, KeepsExactlyTheNewestBytes) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::size_t total;
        std::size_t chunk;
    };
    const std::vector<Case> table{
        {"3 MiB in 64 KiB chunks", 2'097'152, 3 * 1024 * 1024, 64 * 1024},
        {"odd chunks wrap at odd places", 1000, 5555, 333},
        {"one append larger than the ring", 1000, 2500, 2500},
        {"less than the capacity", 1000, 700, 100},
        {"exactly the capacity", 1000, 1000, 250},
        {"nothing", 1000, 0, 1},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        const std::string all = pattern(test.total);
        ByteRing ring(test.capacity);
        for (std::size_t at = 0; at < all.size(); at += test.chunk) {
            // The last piece may be shorter: 5555 bytes in chunks of 333 make 16 full ones and one
            // of 227.
            ring.append(std::string_view(all).substr(at, test.chunk));
        }
        const std::size_t kept = std::min(test.capacity, test.total);
        EXPECT_EQ(ring.size(), kept);
        EXPECT_EQ(ring.contents(), all.substr(all.size() - kept));
        EXPECT_EQ(ring.tail(10), all.substr(all.size() - std::min<std::size_t>(10, kept)));
        EXPECT_EQ(ring.tail(test.capacity + 5), ring.contents());
    }
}

TEST(ByteRing, ClearKeepsTheCapacity) {
    ByteRing ring(8);
    // Ten bytes overfill a ring of eight, so the clear meets one that has already wrapped.
    ring.append("0123456789");
    ring.clear();
    EXPECT_EQ(ring.contents(), "");
    ring.append("abcdefghij");
    EXPECT_EQ(ring.contents(), "cdefghij");
    EXPECT_EQ(ring.capacity(), 8u);
}

} // namespace vantle::ByteRingTests
