#include "Platform/FileDescriptor.h"
#include "Platform/StandardStream.h"
#include "Platform/win32/HandleNumber.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantle::StandardStreamWindowsTests {

// The test program has a console of its own (ConsoleTestMain); its screen shows what was written.
TEST(StandardStreamWindows, AConsoleIsGivenTheTextAsUTF16AndShowsItWhole) {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(console, &before)) {
        const DWORD error = GetLastError();
        CloseHandle(console);
        // wine gives the console of a test program started under CTest's pipes no screen buffer to read back;
        // the smoke under wine reads the command line's Korean output back from a console of `script`'s.
        GTEST_SKIP() << "this console has no screen buffer to read back (error " << error << ")";
    }
    if (before.dwCursorPosition.X != 0)
        WriteConsoleW(console, L"\n", 1, nullptr, nullptr);
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));

    const StandardStream stream(handleOf(console));
    EXPECT_TRUE(stream.isConsole());
    stream.write("연구실-PC 짝짓기\n");

    std::wstring shown(40, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()),
                                COORD{0, before.dwCursorPosition.Y}, &read);
    shown.resize(read);
    // A console may give a wide character two cells, each reading as the character.
    shown.erase(
        std::unique(shown.begin(), shown.end(), [](wchar_t a, wchar_t b) { return a == b && a > 0x7F; }),
        shown.end());
    EXPECT_TRUE(shown.starts_with(L"연구실-PC 짝짓기")) << read << " cells";
    CloseHandle(console);
}

namespace {

// Keys typed on the test program's console (ConsoleTestMain), as a console's input holds them.
std::vector<INPUT_RECORD> keysTyped(std::wstring_view text) {
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t unit : text) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD key{};
            key.EventType = KEY_EVENT;
            key.Event.KeyEvent.bKeyDown = down;
            key.Event.KeyEvent.wRepeatCount = 1;
            key.Event.KeyEvent.wVirtualKeyCode = unit == L'\r' ? VK_RETURN : 0;
            key.Event.KeyEvent.uChar.UnicodeChar = unit;
            keys.push_back(key);
        }
    }
    return keys;
}

} // namespace

// A console gives what is typed as UTF-16, whatever its code page, and it is read as UTF-8, a line at a
// time. The second line is longer than one read of the console, which ends inside a character of two
// UTF-16 units.
TEST(StandardStreamWindows, AConsoleGivesTheTypedLineAsUTF8) {
    const HANDLE console =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << GetLastError();
    const FileDescriptor input(handleOf(console));
    const std::wstring longLine = std::wstring(254, L'a') + L"𠮷끝";
    const auto keys = keysTyped(L"비밀번호-한글\r" + longLine + L"\r");
    DWORD written = 0;
    if (!WriteConsoleInputW(console, keys.data(), static_cast<DWORD>(keys.size()), &written)) {
        // wine gives the console of a test program no input to type into; the smoke under wine types a
        // Korean password into `screen setup` on a console of `script`'s.
        GTEST_SKIP() << "this console takes no typed keys (error " << GetLastError() << ")";
    }
    ASSERT_EQ(written, keys.size());

    const StandardStream stream(input.handle());
    EXPECT_TRUE(stream.isConsole());
    EXPECT_EQ(stream.readLine(), "비밀번호-한글");
    EXPECT_EQ(stream.readLine(), std::string(254, 'a') + "𠮷끝");
}

} // namespace vantle::StandardStreamWindowsTests
