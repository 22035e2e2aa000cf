#include "Platform/StandardStream.h"

#include "Platform/FileDescriptor.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WideText.h"

namespace vantle {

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

// Only a console has a console mode to read.
bool StandardStream::isConsole() const {
    DWORD mode = 0;
    return GetConsoleMode(windowsHandleOf(handle), &mode) != 0;
}

} // namespace vantle
