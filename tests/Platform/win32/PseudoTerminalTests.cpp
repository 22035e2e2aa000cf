#include "Platform/FileDescriptor.h"
#include "Platform/Process.h"
#include "Platform/PseudoTerminal.h"
#include "Platform/TerminalEngine.h"
#include "Platform/win32/WindowsTools.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vantle::PseudoTerminalTests {
namespace {

using namespace std::chrono_literals;

constexpr auto hangLimit = 30s;

// A program in a pseudo console, its output rendered by the terminal engine as it comes. The console
// redraws in codes of its own (wine wraps every character in cursor codes), so only the screen counts.
class ConsoleSession {
public:
    explicit ConsoleSession(TerminalSize size)
        : engine(size, 100, [this](std::string_view reply) { type(reply); }) {
        auto opened = PseudoTerminal::open(size);
        if (!opened)
            throw std::runtime_error(opened.error().message());
        terminal.emplace(std::move(*opened));
        input = std::move(terminal->input().value());
        reading = std::thread([this, reader = std::move(terminal->reader().value())] {
            std::string buffer(65536, '\0');
            while (const std::size_t count = reader->read(buffer.data(), buffer.size())) {
                std::lock_guard guard(lock);
                engine.feed(std::string_view(buffer.data(), count));
            }
        });
    }

    ~ConsoleSession() {
        hangUp();
        reading.join();
    }

    std::unique_ptr<Process>
    start(const std::string& executable, const std::vector<std::string>& arguments,
          std::optional<std::map<std::string, std::string>> environment = std::nullopt) {
        auto process = Process::start({.executable = executable,
                                       .arguments = arguments,
                                       .environment = environment,
                                       .terminal = &*terminal});
        if (!process)
            throw std::runtime_error(process.error().message());
        return std::move(*process);
    }

    void type(std::string_view bytes) { (void)FileDescriptor::writeAll(input.handle(), bytes); }

    void resize(TerminalSize size) {
        terminal->resize(size);
        std::lock_guard guard(lock);
        engine.resize(size);
    }

    void hangUp() { terminal->hangUp(ProcessID()); }

    // The visible rows, empty cells as blanks and trailing blanks dropped.
    std::vector<std::string> rows() {
        std::lock_guard guard(lock);
        std::vector<std::string> rows;
        for (int index = 0; index < engine.size().rows; ++index) {
            std::string row = engine.row(index);
            std::ranges::replace(row, '\0', ' ');
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Whether a row of the screen matches within the limit.
    template <class Predicate>
    bool showsRow(Predicate matches) {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::ranges::any_of(rows(), matches))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    bool shows(std::string_view text) {
        return showsRow([&](const std::string& row) { return row == text; });
    }

    bool showsPrompt() {
        return showsRow([](const std::string& row) { return row.starts_with(">"); });
    }

private:
    std::mutex lock; // guards the engine between the reader and the test
    TerminalEngine engine;
    std::optional<PseudoTerminal> terminal;
    FileDescriptor input;
    std::thread reading;
};

std::string cmd() {
    return test::systemProgram("cmd.exe");
}

} // namespace

TEST(WindowsPseudoTerminal, AProgramsOutputIsRenderedOnTheScreen) {
    ConsoleSession session({80, 25});
    auto process = session.start(cmd(), {"/c", "echo 바다 위의 노드"});

    EXPECT_TRUE(session.shows("바다 위의 노드"));
    EXPECT_EQ(process->waitFor(30s), 0);
}

// The reader takes what else waits with each read; nothing of a flood may be lost or shuffled by it.
TEST(WindowsPseudoTerminal, AFloodOfLinesReachesTheScreenWhole) {
    ConsoleSession session({80, 25});
    auto process = session.start(cmd(), {"/c", "for /L %i in (1,1,600) do @echo line %i"});
    ASSERT_TRUE(session.shows("line 600"));
    ASSERT_EQ(process->waitFor(30s), 0);

    // The screen ends with the flood's last lines, one after another.
    std::vector<std::string> rows = session.rows();
    std::erase(rows, "");
    ASSERT_GE(rows.size(), 20u);
    for (std::size_t index = 0; index < rows.size(); ++index)
        EXPECT_EQ(rows[index], "line " + std::to_string(600 - rows.size() + 1 + index));
}

// A console program cannot find the system or run commands without these; the child's environment
// names them only where it means to say otherwise.
TEST(WindowsPseudoTerminal, AChildGetsTheSystemsVariablesUnlessItsEnvironmentSaysOtherwise) {
    const auto own = [](const char* name) {
        char value[4096] = {};
        GetEnvironmentVariableA(name, value, sizeof value);
        return std::string(value);
    };
    ConsoleSession session({120, 25});
    auto process =
        session.start(cmd(), {"/c", "echo [%SystemRoot%][%SystemDrive%][%ComSpec%][%PATHEXT%][%windir%]"},
                      std::map<std::string, std::string>{{"WINDIR", "C:\\elsewhere"}});

    EXPECT_TRUE(session.shows("[" + own("SystemRoot") + "][" + own("SystemDrive") + "][" + own("ComSpec") +
                              "][" + own("PATHEXT") + "][C:\\elsewhere]"));
    EXPECT_EQ(process->waitFor(30s), 0);
}

TEST(WindowsPseudoTerminal, TypedInputReachesTheProgram) {
    ConsoleSession session({80, 25});
    auto process = session.start(cmd(), {"/k", "prompt $G"});
    ASSERT_TRUE(session.showsPrompt());

    session.type("echo typed 한글\r");

    EXPECT_TRUE(session.shows("typed 한글"));
    session.type("exit 4\r");
    EXPECT_EQ(process->waitFor(30s), 4);
}

TEST(WindowsPseudoTerminal, HangingUpEndsTheProgramAndTheOutput) {
    ConsoleSession session({80, 25});
    auto process = session.start(cmd(), {"/k", "prompt $G"});
    ASSERT_TRUE(session.showsPrompt());

    session.hangUp();

    EXPECT_TRUE(process->waitFor(30s).has_value());
}

TEST(WindowsPseudoTerminal, TheProgramSeesANewSize) {
    if (test::underWine())
        GTEST_SKIP() << "wine 8 does not resize a pseudo console (ResizePseudoConsole answers E_NOTIMPL)";
    ConsoleSession session({80, 25});
    auto process = session.start(cmd(), {"/k", "prompt $G"});
    ASSERT_TRUE(session.showsPrompt());

    session.resize({100, 30});
    session.type("mode con\r");

    EXPECT_TRUE(session.showsRow([](const std::string& row) {
        return row.find("Columns:") != std::string::npos && row.ends_with(" 100");
    }));
}

} // namespace vantle::PseudoTerminalTests
