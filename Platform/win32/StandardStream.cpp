#include "Platform/StandardStream.h"

#include "Platform/FileDescriptor.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WideText.h"

#include <iterator>

namespace vantle {

StandardStream StandardStream::input() {
    return StandardStream(handleOf(GetStdHandle(STD_INPUT_HANDLE)));
}

StandardStream StandardStream::output() {
    return StandardStream(handleOf(GetStdHandle(STD_OUTPUT_HANDLE)));
}

StandardStream StandardStream::error() {
    return StandardStream(handleOf(GetStdHandle(STD_ERROR_HANDLE)));
}

void StandardStream::write(std::string_view text) const {
    if (!isConsole()) {
        (void)FileDescriptor::writeAll(handle, text);
        return;
    }
    const std::wstring wide = wideOf(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(windowsHandleOf(handle), rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
            written == 0)
            return;
        rest.remove_prefix(written);
    }
}

// A console gives at most the rest of the line typed, as UTF-16; a character of two UTF-16 units is read
// whole. A file or a pipe is read a byte at a time, so that nothing past the line is taken.
std::string StandardStream::readPiece() const {
    if (!isConsole()) {
        char byte = 0;
        DWORD got = 0;
        const bool read = ReadFile(windowsHandleOf(handle), &byte, 1, &got, nullptr);
        return read && got == 1 ? std::string(1, byte) : std::string();
    }
    const HANDLE console = windowsHandleOf(handle);
    // One unit is left free for the second half of a pair that the first read split.
    wchar_t typed[256];
    DWORD got = 0;
    if (!ReadConsoleW(console, typed, static_cast<DWORD>(std::size(typed) - 1), &got, nullptr) || got == 0)
        return {};
    if (IS_HIGH_SURROGATE(typed[got - 1])) {
        DWORD more = 0;
        if (ReadConsoleW(console, typed + got, 1, &more, nullptr))
            got += more;
    }
    return utf8Of(std::wstring_view(typed, got));
}

// Only a console has a console mode to read.
bool StandardStream::isConsole() const {
    DWORD mode = 0;
    return GetConsoleMode(windowsHandleOf(handle), &mode) != 0;
}

} // namespace vantle
