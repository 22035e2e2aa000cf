/*
 * Renames an undecodable file within its folder and logs both names with the reason. The caller
 * passes the time, so the new name depends on the arguments alone.
 */
#include "Platform/BrokenFile.h"

#include "Platform/NodeLog.h"
#include "Platform/UTF8Path.h"

#include <string>

namespace vantle {

std::filesystem::path BrokenFile::moveAside(const std::filesystem::path& file, std::string_view reason,
                                            std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::filesystem::path aside = file;
    // += extends the file name itself, where /= would start a new path component.
    aside += ".broken-" + std::to_string(seconds);
    std::error_code ignored;
    std::filesystem::rename(file, aside, ignored);
    NodeLog::error(utf8Text(file.filename()) + "을 읽지 못해 " + utf8Text(aside.filename()) +
                   "로 옮겼어요: " + std::string(reason));
    return aside;
}

} // namespace vantle
