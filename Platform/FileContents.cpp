/*
 * Both readers open the path through RegularFile and then read from the opened file. A failure to
 * open is passed on unchanged, so callers handle it like a failed read.
 */
#include "Platform/FileContents.h"

#include "Platform/RegularFile.h"

namespace vantle {

std::expected<std::string, SystemError> FileContents::read(const std::filesystem::path& file) {
    const auto opened = RegularFile::open(file);
    if (!opened)
        return std::unexpected(opened.error());
    return opened->read();
}

std::expected<std::optional<std::string>, SystemError>
FileContents::readInMemory(const std::filesystem::path& file) {
    const auto opened = RegularFile::open(file);
    if (!opened)
        return std::unexpected(opened.error());
    return opened->readInMemory();
}

} // namespace vantle
