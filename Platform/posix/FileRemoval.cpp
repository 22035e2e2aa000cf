/*
 * Removes one file or link, but no folder, and tells only whether that worked.
 */
#include "Platform/FileRemoval.h"

#include <unistd.h>

namespace vantle {

bool FileRemoval::remove(const std::filesystem::path& file) {
    return ::unlink(file.c_str()) == 0;
}

} // namespace vantle
