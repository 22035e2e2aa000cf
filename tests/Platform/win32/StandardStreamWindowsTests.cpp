#include "Platform/StandardStream.h"
#include "Platform/win32/HandleNumber.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace vantle {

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

} // namespace vantle
