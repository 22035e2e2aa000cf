/*
 * Asks the system for the open file's size in bytes; a failed query gives nullopt, not 0.
 */
#include "Platform/ReadableFile.h"

#include "Platform/win32/HandleNumber.h"

namespace vantle {

std::optional<std::uint64_t> ReadableFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(windowsHandleOf(descriptor), &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

} // namespace vantle
