#include "Platform/StandardError.h"

#include "Platform/FileDescriptor.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WideText.h"

namespace vantle {

void StandardError::write(std::string_view bytes) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // A console shows bytes in its own code page, which is seldom UTF-8: it is given UTF-16 instead.
    // A file or pipe takes the UTF-8 bytes as they are.
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        const std::wstring wide = wideOf(bytes);
        DWORD written = 0;
        WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    (void)FileDescriptor::writeAll(handleOf(error), bytes);
}

} // namespace vantle
