#include "VantleNodeKit/CommandLine/AutostartEntry.h"

#include <gtest/gtest.h>

namespace vantle {

// Install starts the node now from the very command that the login start will run, so reading it
// back must give exactly the words that went in.
TEST(AutostartEntry, ACommandReadsBackAsTheWordsItWasMadeOf) {
    const std::vector<std::string> arguments{
        "run", "--port", "7780", "a b", "",          "say \"hi\"", "C:\\x\\",     "$HOME",      "100%",
        "%%f", "`id`",   "it's", "~",   "한글 폴더", "tab\there",  "line\nbreak", "*?#()|&;<>", "\\\\"};
    const std::string launcher = "/opt/Vantle $Node (1)/vantle-nodew";
    const auto command = AutostartEntry::runValue(launcher, arguments, {{"VANTLE_NODE_DIR", "/data dir/x"}});

    std::vector<std::string> expected{launcher, "--env", "VANTLE_NODE_DIR=/data dir/x"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(AutostartEntry::words(command), expected);
}

TEST(AutostartEntry, CommandsAreSplitAtBlanksOutsideQuotes) {
    using Words = std::vector<std::string>;
    const std::pair<std::string_view, std::optional<Words>> cases[] = {
        {"a  b ", Words{"a", "b"}},       {"", Words{}},
        {R"("a b"c)", Words{"a b", "c"}}, {R"("\q\$")", Words{"\\q$"}},
        {R"("open)", std::nullopt},       {R"("ends in \")", std::nullopt},
    };
    for (const auto& [command, words] : cases)
        EXPECT_EQ(AutostartEntry::words(command), words) << command;
}

} // namespace vantle
