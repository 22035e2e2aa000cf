#include "Platform/FileRemoval.h"

#include "Platform/win32/WidePath.h"

#include <windows.h>

namespace vantle {

bool FileRemoval::remove(const std::filesystem::path& file) {
    // DeleteFileW removes a link itself and refuses a folder.
    return DeleteFileW(widePathOf(file).c_str());
}

} // namespace vantle
