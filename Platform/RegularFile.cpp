/*
 * Reads an opened file to its end in 64 KiB pieces; a failed read discards what was gathered.
 */
#include "Platform/RegularFile.h"

#include "Platform/UTF8Path.h"

#include <string>

namespace vantle {

std::expected<std::string, SystemError> RegularFile::read() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // The count gathered so far is the next offset, so short reads leave no gap.
        const std::ptrdiff_t count = descriptor.readAt(buffer, sizeof buffer, bytes.size());
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            return bytes;
        else
            return std::unexpected(SystemError::last("read(" + utf8Text(path) + ")"));
    }
}

} // namespace vantle
