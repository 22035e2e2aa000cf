/*
 * Checks the launch agent's file locations and the property list that describes the node to the
 * login system. The list is built as text from the launcher, its arguments, the environment and a
 * log path, and building it can fail. One test pins the whole text, another has Python parse it,
 * which proves the escaping independently of the code that wrote it, and the last feeds in texts
 * that must make it fail.
 */
#include "VantleNodeKit/CommandLine/LaunchAgent.h"
#include "VantleNodeKit/Transport/PeerProcess.h"

#include <gtest/gtest.h>

namespace vantle::LaunchAgentTests {

TEST(LaunchAgent, LivesInTheUsersLibrary) {
    EXPECT_EQ(LaunchAgent::plistURL({{"HOME", "/Users/ann"}}),
              "/Users/ann/Library/LaunchAgents/com.vantle.vantle-node.plist");
    EXPECT_EQ(LaunchAgent::logURL({{"HOME", "/Users/ann"}}), "/Users/ann/Library/Logs/vantle-node.log");
}

TEST(LaunchAgent, PropertyListStartsTheNodeAtLoadWithTheVariablesItNeeds) {
    // Only chosen variables get into the list: SECRET is left out, and so is "path", because names
    // are matched by exact case.
    const auto plist = LaunchAgent::plist("/Applications/Vantle Node/vantle-node", {"run", "--port", "7780"},
                                          {{"PATH", "/usr/bin"},
                                           {"HOME", "/Users/ann"},
                                           {"SECRET", "x"},
                                           {"VANTLE_NODE_DIR", "/d"},
                                           {"path", "/no"}},
                                          "/Users/ann/Library/Logs/vantle-node.log");
    ASSERT_TRUE(plist);
    // The comparison covers tabs and order too. Keys are alphabetical in both dictionaries, so
    // HOME precedes PATH although it was passed second, and both output streams go to the one log
    // path.
    EXPECT_EQ(*plist, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>EnvironmentVariables</key>
	<dict>
		<key>HOME</key>
		<string>/Users/ann</string>
		<key>PATH</key>
		<string>/usr/bin</string>
		<key>VANTLE_NODE_DIR</key>
		<string>/d</string>
	</dict>
	<key>KeepAlive</key>
	<true/>
	<key>Label</key>
	<string>com.vantle.vantle-node</string>
	<key>ProcessType</key>
	<string>Interactive</string>
	<key>ProgramArguments</key>
	<array>
		<string>/Applications/Vantle Node/vantle-node</string>
		<string>run</string>
		<string>--port</string>
		<string>7780</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
	<key>StandardErrorPath</key>
	<string>/Users/ann/Library/Logs/vantle-node.log</string>
	<key>StandardOutPath</key>
	<string>/Users/ann/Library/Logs/vantle-node.log</string>
</dict>
</plist>
)");
}

// Python's own property-list reader must find every text exactly as given, markup and all.
TEST(LaunchAgent, AnotherReaderGetsTheTextsBackExactly) {
    // Each text is a trap for XML: markup characters, the "]]>" sequence, outer blanks and a
    // carriage return, which an XML parser turns into a plain newline unless it is written as a
    // character reference.
    const std::vector<std::string> arguments{"<&>", "a]]>b", "  spaced  ", "tab\tline\nfeed\r\n", "한글",
                                             "\"'", ""};
    const auto plist = LaunchAgent::plist("/x", arguments, {{"LANG", "ko_KR.UTF-8"}}, "/log & more");
    ASSERT_TRUE(plist);
    const auto read = PeerProcess::run(
        {"/usr/bin/python3", "-c",
         "import plistlib, sys\n"
         "p = plistlib.loads(sys.stdin.buffer.read())\n"
         "words = p['ProgramArguments'] + [p['EnvironmentVariables']['LANG'], p['StandardOutPath']]\n"
         "sys.stdout.buffer.write(b''.join(w.encode() + b'\\0' for w in words))\n"},
        *plist);
    // Checked first so that a Python failure is not mistaken for a wrong text.
    ASSERT_EQ(read.exitCode, 0);
    // Follows the order in which the script prints: launcher, arguments, LANG, log path, each
    // ended by a zero byte. None of the texts contains that byte, so word boundaries stay clear
    // even with newlines inside. It is appended as a character because the literal "\0" would add
    // nothing.
    std::string expected = "/x";
    expected += '\0';
    for (const auto& word : arguments)
        expected += word + '\0';
    expected += "ko_KR.UTF-8";
    expected += '\0';
    expected += "/log & more";
    expected += '\0';
    EXPECT_EQ(read.output, expected);
}

TEST(LaunchAgent, TextsAPropertyListCannotCarrySpoilTheList) {
    // The explicit length 4 keeps the zero byte in the second text. The third is not valid UTF-8.
    // The fourth, DEL, is refused although XML 1.0 would allow it. Each text is tried as an
    // argument, a variable's value and the log path.
    for (const std::string& bad :
         {std::string("bell\a"), std::string("nul\0", 4), std::string("\xff\xfe"), std::string("\x7f")}) {
        EXPECT_FALSE(LaunchAgent::plist("/x", {bad}, {}, "/log"));
        EXPECT_FALSE(LaunchAgent::plist("/x", {}, {{"HOME", bad}}, "/log"));
        EXPECT_FALSE(LaunchAgent::plist("/x", {}, {}, bad));
    }
}

} // namespace vantle::LaunchAgentTests
