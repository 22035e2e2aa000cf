/*
 * Checks how Windows listening ports are asked for and read, without starting PowerShell. One test
 * decodes the command-line arguments back into the script they carry, one feeds hand-written
 * listings to the parser, and the last passes parsed rows through the filter that makes the
 * offered list. All three call static functions with fixed input, so they share no state and run
 * on any platform.
 */
#include "Platform/Base64.h"
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include <gtest/gtest.h>

namespace vantle::WindowsPortListingTests {

namespace {

using Entry = ListeningPorts::Entry;

// Text as PowerShell's -EncodedCommand reads it back; none unless it is UTF-16 of ASCII alone.
std::optional<std::string> decodedASCII(std::string_view encoded) {
    // Each character takes two bytes, low byte first: "A" arrives as 41 00. An odd byte count
    // therefore can't be whole text and gives none, as does input that is not Base64.
    const auto bytes = Base64::decode(encoded);
    if (!bytes || bytes->size() % 2 != 0)
        return std::nullopt;
    std::string text;
    for (std::size_t index = 0; index < bytes->size(); index += 2) {
        // The byte at the odd index is the high half of the character, so anything but zero there
        // means it lies beyond U+00FF; the second test narrows the rest to ASCII.
        if ((*bytes)[index + 1] != '\0' || static_cast<unsigned char>((*bytes)[index]) > 0x7F)
            return std::nullopt;
        text.push_back((*bytes)[index]);
    }
    return text;
}

} // namespace

TEST(ListeningPorts, PowerShellRunsTheListingScriptEncodedWithoutProfileOrQuestions) {
    const auto arguments = ListeningPorts::powerShellArguments();
    ASSERT_EQ(arguments.size(), 6u);
    // The last argument is the encoded script, held against the script's own text below, so that a
    // mismatch there isn't reported as a wall of Base64.
    EXPECT_EQ(std::vector(arguments.begin(), arguments.end() - 1),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                        "-EncodedCommand"}));
    // A failed decode yields an empty optional, which equals no text, so this line also fails when
    // the encoding itself is wrong.
    EXPECT_EQ(decodedASCII(arguments.back()), ListeningPorts::windowsScript);
    // Six lines joined by LF alone, the last without one: a CR or a stray blank would change the bytes.
    EXPECT_EQ(ListeningPorts::windowsScript.size(), 322u);
    EXPECT_EQ(std::ranges::count(ListeningPorts::windowsScript, '\n'), 5);
    EXPECT_FALSE(ListeningPorts::windowsScript.ends_with('\n'));
}

TEST(ListeningPorts, ReadsEachLineOfPowerShellsListing) {
    // An unreadable port drops the whole line, but an unreadable process id only leaves the id
    // empty: 4294967296 is 2^32, one more than 32 bits hold, and its row stays. Port numbers
    // aren't held to a range here, so -1 comes through. Fields are split at every tab: in "8080,
    // nothing, 9, web" the 9 becomes the name and "web" is a fifth field that is ignored.
    const struct {
        const char* what;
        std::string output;
        // Expected rows in the order printed; an empty list means that every line was dropped.
        std::vector<Entry> entries;
    } cases[] = {
        {"LF and CR LF lines, empty ones dropped",
         "127.0.0.1\t8080\t77\tpython\r\n\r\n::\t3000\t78\tnode\n\n",
         {{"127.0.0.1", 8080, 77, "python"}, {"::", 3000, 78, "node"}}},
        {"a process no longer known", "0.0.0.0\t22\t4\t", {{"0.0.0.0", 22, 4, ""}}},
        {"three fields", "0.0.0.0\t22\t4", {{"0.0.0.0", 22, 4, ""}}},
        {"fields after the fourth", "::1\t5000\t9\tweb\textra\tmore", {{"::1", 5000, 9, "web"}}},
        {"an empty field keeps its place",
         "127.0.0.1\t8080\t\t9\tweb",
         {{"127.0.0.1", 8080, std::nullopt, "9"}}},
        {"blanks around fields", " 127.0.0.1 \t 8080 \t 9 \t  My App  ", {{"127.0.0.1", 8080, 9, "My App"}}},
        {"signed ports", "::\t+8080\t1\ta\n::\t-1\t2\tb", {{"::", 8080, 1, "a"}, {"::", -1, 2, "b"}}},
        {"a port that is no number",
         "127.0.0.1\thttp\t5\tweb\n127.0.0.1\t80x\t5\tweb\n127.0.0.1\t\t5\tweb",
         {}},
        {"two fields", "127.0.0.1\t8080", {}},
        {"a port beyond any", "127.0.0.1\t99999999999\t5\tweb", {}},
        {"process ids that are no number",
         "127.0.0.1\t8080\t-\tweb\n127.0.0.1\t8081\t\tweb\n127.0.0.1\t8082\t4294967296\tweb",
         {{"127.0.0.1", 8080, std::nullopt, "web"},
          {"127.0.0.1", 8081, std::nullopt, "web"},
          {"127.0.0.1", 8082, std::nullopt, "web"}}},
        {"names as printed",
         "0.0.0.0\t3389\t1200\t원격 데스크톱",
         {{"0.0.0.0", 3389, 1200, "원격 데스크톱"}}},
        {"an empty address", "\t8080\t5\tweb", {{"", 8080, 5, "web"}}},
        {"nothing printed", "", {}},
    };
    for (const auto& [what, output, entries] : cases)
        EXPECT_EQ(ListeningPorts::parseWindows(output), entries) << what;
}

// What a device is offered from a listing PowerShell prints in an order of its own.
TEST(ListeningPorts, PowerShellsListingBecomesTheOfferedPortsInOrder) {
    const std::string output = "::\t8080\t10\tnode\r\n"
                               "192.168.0.10\t5432\t11\tpostgres\r\n"
                               "0.0.0.0\t80\t4\tSystem\r\n"
                               "0.0.0.0\t8080\t10\tnode\r\n"
                               "127.0.0.1\t4000\t12\tVantle-Node\r\n"
                               "0.0.0.0\t22\t5\tsshd\r\n"
                               "::1\t3000\t13\tmine\r\n";
    EXPECT_EQ(ListeningPorts::visible(ListeningPorts::parseWindows(output), {13}),
              (std::vector<WireListeningPort>{{22, "sshd", "0.0.0.0"}, {8080, "node", "0.0.0.0"}}));
}

} // namespace vantle::WindowsPortListingTests
