/*
 * Checks a login start kept as a desktop entry: where the entry lies, how words are quoted into
 * its command, what is written and how the command is read back. The fixture puts a config home
 * inside a temporary folder and passes it on as an environment map, which points the calls at that
 * folder. Two tests go full circle from words to a command and back to words, one through
 * LoginStart alone and one by letting gio launch the entry and reading what the started script
 * recorded.
 */
#include "Platform/LoginStart.h"
#include "Platform/Process.h"
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace vantle::LoginStartTests {

namespace {

constexpr LoginStart node{"vantle-node", "Vantle Node"};

class LoginStartFolder : public ::testing::Test {
protected:
    std::filesystem::path entry() const { return config / "autostart" / "vantle-node.desktop"; }

    // Stays ahead of config and environment, whose initialisers use it: members are initialised in
    // the order of their declaration.
    test::TemporaryFolder home;
    std::filesystem::path config = home / "config";
    LoginStart::Environment environment{{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.string()}};
};

// The words that a program was started with, as it recorded them (each ended by a NUL), once it has.
std::optional<std::vector<std::string>> recordedWords(const std::filesystem::path& record) {
    // The launcher can end before the program has run, so the record is polled for: 3000 checks of
    // 10 ms, about 30 seconds at most.
    for (int check = 0; check < 3000 && !std::filesystem::exists(record); ++check)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(record))
        return std::nullopt;
    std::vector<std::string> words;
    const std::string bytes = test::readFile(record);
    for (std::size_t at = 0; at < bytes.size();) {
        // Searching for the NUL that ends each word keeps empty words: the bytes a, NUL, NUL give
        // "a" and "". The last word must be ended by a NUL too.
        const std::size_t end = bytes.find('\0', at);
        words.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

} // namespace

TEST(LoginStart, LiesInTheAutostartFolderOfTheConfigHome) {
    EXPECT_EQ(node.path({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}),
              "/cfg/autostart/vantle-node.desktop");
    // An empty XDG_CONFIG_HOME counts as unset and a relative one is ignored; both fall back to
    // .config under HOME.
    EXPECT_EQ(node.path({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}}),
              "/home/ann/.config/autostart/vantle-node.desktop");
    EXPECT_EQ(node.path({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "relative"}}),
              "/home/ann/.config/autostart/vantle-node.desktop");
}

TEST(LoginStart, WordsAreQuotedOnlyWhereTheRulesReserveACharacter) {
    // A percent sign is doubled but does not call for quotes by itself. Inside the quotes a
    // backslash goes before a double quote, a backslash, a dollar sign and a backtick; other
    // reserved characters, such as ' or ~, need the quotes alone.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/usr/bin/vantle-nodew", "/usr/bin/vantle-nodew"},
        {"--port", "--port"},
        {"한글", "한글"},
        {"a=b,c.d", "a=b,c.d"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {R"(C:\x)", R"("C:\\x")"},
        {"$HOME", R"("\$HOME")"},
        {"`id`", R"("\`id\`")"},
        {"it's", R"("it's")"},
        {"~", R"("~")"},
        {"a;b|c&d", R"("a;b|c&d")"},
        {"100%", "100%%"},
        {"100% sure", R"("100%% sure")"},
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(LoginStart::quote(word), quoted) << word;
}

TEST_F(LoginStartFolder, RegisteringWritesTheWholeEntryAndReadingGivesTheCommandBack) {
    const std::string command = "/opt/vantle-nodew \"a\\\\b\tc\nd\" \"\\$x\" 100%% end\\";
    ASSERT_TRUE(node.register_(command, environment));
    // The file adds a second layer of escapes over the quoting: each backslash is doubled, and a
    // tab and a line feed become \t and \n, which keeps the command on one line. So \$x in the
    // command stands as \\$x in the file, while 100%% stays as it is.
    EXPECT_EQ(test::readFile(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vantle Node\n"
              "Exec=/opt/vantle-nodew \"a\\\\\\\\b\\tc\\nd\" \"\\\\$x\" 100%% end\\\\\n"
              "Terminal=false\n"
              "NoDisplay=true\n");
    EXPECT_EQ(node.registeredValue(environment), command);
    EXPECT_EQ(node.registeredValue({{"XDG_CONFIG_HOME", (home / "elsewhere").string()}}), std::nullopt);
}

TEST_F(LoginStartFolder, RegisteringAgainSwitchesOnAnEntryTheUserSwitchedOff) {
    std::filesystem::create_directories(entry().parent_path());
    test::writeFile(entry(),
                    "[Desktop Entry]\nType=Application\nName=Vantle Node\nExec=/old/vantle-nodew run\n"
                    "Hidden=true\nX-GNOME-Autostart-enabled=false\n");
    ASSERT_TRUE(node.register_("/new/vantle-nodew run", environment));
    const std::string text = test::readFile(entry());
    // Changing the Exec line alone would not do: Hidden=true makes a desktop treat the entry as
    // absent, so the lines that switched it off must go as well.
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    EXPECT_EQ(text.find("Autostart-enabled"), std::string::npos) << text;
    EXPECT_EQ(node.registeredValue(environment), "/new/vantle-nodew run");
}

TEST_F(LoginStartFolder, UnregisteringTwiceFindsTheEntryOnlyOnce) {
    // The result says whether an entry was removed; here not even the autostart folder exists yet,
    // and that is a plain false.
    EXPECT_FALSE(node.unregister(environment));
    ASSERT_TRUE(node.register_("/opt/vantle-nodew run", environment));
    EXPECT_TRUE(node.unregister(environment));
    EXPECT_FALSE(node.unregister(environment));
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_EQ(node.registeredValue(environment), std::nullopt);
}

TEST_F(LoginStartFolder, AFailedWriteNamesTheStepThatFailed) {
    // With a file in the place of the config folder, autostart cannot be created beneath it, so
    // the first step already fails.
    test::writeFile(config, "a file where the folder should be");
    const auto registered = node.register_("/opt/vantle-nodew run", environment);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().operation, "mkdir(" + (config / "autostart").string() + ")");
    EXPECT_NE(registered.error().code, 0);

    // Now the folders can be made, but a folder occupies the entry's own path, so the failure
    // comes at the later step, when the written file is to be renamed to that path.
    std::filesystem::remove(config);
    std::filesystem::create_directories(entry()); // a folder by the entry's name
    const auto blocked = node.register_("/opt/vantle-nodew run", environment);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().operation, "rename(" + entry().string() + ")");
    EXPECT_FALSE(node.unregister(environment));
}

TEST_F(LoginStartFolder, TheCommandIsReadFromTheEntrysOwnGroupAsTheFormatAllows) {
    // Blanks around the equals sign and the carriage return are dropped. ExecX and Exec[de] are
    // other keys than Exec. The escape \s becomes a blank, while the unknown \q and a backslash at
    // the end stay as written. An empty Exec, or one outside the [Desktop Entry] group, counts as
    // no command.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\r\nExec = /a/b run\r\n", "/a/b run"},
        {"# comment\n[Desktop Action x]\nExec=/other\n[Desktop "
         "Entry]\nExecX=/no\nExec[de]=/no\nExec=\\s/a\\q\\\n",
         " /a\\q\\"},
        {"[Desktop Action x]\nExec=/other\n", std::nullopt},
        {"[Desktop Entry]\nExec=\n", std::nullopt},
        {"Exec=/before/any/group\n", std::nullopt},
        {"", std::nullopt},
    };
    std::filesystem::create_directories(entry().parent_path());
    for (const auto& [text, command] : cases) {
        test::writeFile(entry(), text);
        EXPECT_EQ(node.registeredValue(environment), command) << text;
    }
}

// The desktop's own launcher (GLib's, through gio) must start the program with exactly the words
// that were registered, whatever they hold.
TEST_F(LoginStartFolder, TheDesktopsLauncherStartsExactlyTheRegisteredWords) {
    if (!std::filesystem::exists("/usr/bin/gio"))
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    // The blank, the dollar sign and the parentheses make the program's own path need quoting too,
    // not just its arguments.
    const auto folder = home / "Vantle $Node (1)";
    std::filesystem::create_directories(folder);
    const auto recorder = folder / "vantle-nodew";
    // The script writes words.part and renames it when complete, because recordedWords takes the
    // mere existence of the file as the sign that it can be read. It leaves out its own path, so
    // the record is compared with arguments and not with words.
    test::writeFile(recorder, "#!/usr/bin/python3\n"
                              "import os, sys\n"
                              "here = os.path.dirname(os.path.abspath(sys.argv[0]))\n"
                              "with open(os.path.join(here, 'words.part'), 'wb') as f:\n"
                              "    f.write(b''.join(os.fsencode(w) + b'\\0' for w in sys.argv[1:]))\n"
                              "os.rename(os.path.join(here, 'words.part'), os.path.join(here, 'words'))\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);

    // Includes %f, which a launcher would replace as a field code unless its percent sign were
    // doubled.
    const std::vector<std::string> arguments{"run",         "--port",     "7780",  "a b",       "",
                                             "say \"hi\"",  "C:\\x\\",    "$HOME", "100%",      "%f",
                                             "`id`",        "it's",       "~",     "한글 폴더", "tab\there",
                                             "line\nbreak", "*?#()|&;<>", "=",     "\\\\"};
    std::vector<std::string> words{recorder.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(node.register_(LoginStart::command(words), environment));

    auto launched = Process::start({.executable = "/usr/bin/gio",
                                    .arguments = {"launch", entry().string()},
                                    .output = Process::Stream::null});
    ASSERT_TRUE(launched) << launched.error().message();
    ASSERT_EQ((*launched)->waitFor(std::chrono::minutes(1)), 0);
    EXPECT_EQ(recordedWords(folder / "words"), arguments);
}

// A program is started now from the very command that the login start will run, so reading it back
// must give exactly the words that went in.
TEST(LoginStart, ACommandReadsBackAsTheWordsItWasMadeOf) {
    // The word %%f already holds two percent signs: it is written with four and must come back
    // with two.
    const std::vector<std::string> arguments{
        "run", "--port", "7780", "a b", "",          "say \"hi\"", "C:\\x\\",     "$HOME",      "100%",
        "%%f", "`id`",   "it's", "~",   "한글 폴더", "tab\there",  "line\nbreak", "*?#()|&;<>", "\\\\"};
    std::vector<std::string> words{"/opt/Vantle $Node (1)/vantle-nodew"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(LoginStart::words(LoginStart::command(words)), words);
}

TEST(LoginStart, CommandsAreSplitAtBlanksOutsideQuotes) {
    using Words = std::vector<std::string>;
    // Blanks in a row separate once and a trailing one adds no word. A closing quote ends its
    // word, so "a b"c is two words. In quotes \$ loses its backslash and \q keeps it. A quote left
    // open, even because the last one is escaped, gives nullopt, whereas an empty command is an
    // empty list.
    const std::pair<std::string_view, std::optional<Words>> cases[] = {
        {"a  b ", Words{"a", "b"}},       {"", Words{}},
        {R"("a b"c)", Words{"a b", "c"}}, {R"("\q\$")", Words{"\\q$"}},
        {R"("open)", std::nullopt},       {R"("ends in \")", std::nullopt},
    };
    for (const auto& [command, words] : cases)
        EXPECT_EQ(LoginStart::words(command), words) << command;
}

} // namespace vantle::LoginStartTests
