/*
 * Pins down which tunnel a typed key selects and how the request bodies are read from and written
 * to JSON. Two of the three shared ids begin with 3f2 and the third with a1b2, so the same list
 * serves whole ids, local ports and short beginnings. No socket is opened: the port numbers are
 * only compared.
 */
#include "VantleNodeKit/Net/Ports/PortCommandLine.h"

#include <gtest/gtest.h>

namespace vantle::PortCommandLineTests {

namespace {

WirePort tunnel(std::string_view id, std::int64_t localPort) {
    return WirePort{.id = UUID::parse(id).value(),
                    .machine = "m1",
                    .machineName = "pc1",
                    .port = 3000,
                    .localPort = localPort};
}

const std::vector<WirePort> ports = {
    tunnel("3f2a9c10-0000-4000-8000-000000000001", 8022),
    tunnel("3f2b0000-0000-4000-8000-000000000002", 3000),
    tunnel("a1b2c3d4-0000-4000-8000-000000000003", 3001),
};

} // namespace

TEST(PortCommandLine, FindTakesAWholeIdThenALocalPortThenAUniqueIdBeginning) {
    struct Case {
        std::string_view key;
        std::expected<WirePort, Failure> found;
    };
    using F = Failure;
    // Each tunnel has remote port 3000, yet "+3000" finds only the second one, so a number is
    // matched against the local port. Whole ids and beginnings ignore case, and surrounding blanks
    // are cut before the length is judged: "3f2a " counts as four characters, the shortest
    // beginning accepted.
    const Case cases[] = {
        {"3F2A9C10-0000-4000-8000-000000000001", ports[0]},
        {"  8022 \n", ports[0]},
        {"+3000", ports[1]},
        {"A1B2", ports[2]},
        {"3f2a9", ports[0]},
        // Too short to be a beginning, however well it would match.
        {"a1b", std::unexpected(F{"그런 포트 연결이 없어요: a1b"})},
        {"3f2", std::unexpected(F{"그런 포트 연결이 없어요: 3f2"})},
        {"3f2a ", ports[0]},
        {" 3f2b", ports[1]},
        {"3f20", std::unexpected(F{"그런 포트 연결이 없어요: 3f20"})},
        {"ffffffff-0000-4000-8000-000000000009",
         std::unexpected(F{"그런 포트 연결이 없어요: ffffffff-0000-4000-8000-000000000009"})},
        {"9999", std::unexpected(F{"그런 포트 연결이 없어요: 9999"})},
        {"", std::unexpected(F{"그런 포트 연결이 없어요: "})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PortCommandLine::find(c.key, ports), c.found);
    }
    // One tunnel alone would match, but three characters are still refused. The failure repeats
    // the key without its blanks and in the case typed.
    EXPECT_EQ(PortCommandLine::find(" 3F2 ", {tunnel("3f2a0000-0000-4000-8000-000000000001", 1)}),
              std::unexpected(Failure{"그런 포트 연결이 없어요: 3F2"}));
    EXPECT_EQ(PortCommandLine::find("3f2b", {ports[1], tunnel("3f2b1111-0000-4000-8000-000000000004", 1)}),
              std::unexpected(Failure{"'3f2b'로 시작하는 포트 연결이 여럿이에요"}));
}

TEST(PortCommandLine, BodiesReadTheirKeysAndTakeANullLabelAsNone) {
    using PortCommandLine::OpenBody;
    EXPECT_EQ(WireCoding::read<OpenBody>(R"({"machine":"pc1","port":3000,"label":null})"),
              (OpenBody{"pc1", 3000, std::nullopt}));
    // A missing label is left out when written, not sent as null.
    EXPECT_EQ(WireCoding::write(OpenBody{"pc1", 3000, std::nullopt}), R"({"machine":"pc1","port":3000})");
    EXPECT_FALSE(WireCoding::read<OpenBody>(R"({"machine":"pc1"})"));
    // A quoted number is not converted, and a missing port has no default.
    EXPECT_FALSE(WireCoding::read<OpenBody>(R"({"machine":"pc1","port":"3000"})"));
    EXPECT_FALSE(WireCoding::read<PortCommandLine::CloseBody>(R"({"id":8022})"));
}

} // namespace vantle::PortCommandLineTests
