/*
 * Hands out a path's native UTF-16, either unchanged or converted to UTF-8 by utf8Of().
 */
#include "Platform/win32/WidePath.h"

#include "Platform/win32/WideText.h"

namespace vantle {

std::wstring widePathOf(const std::filesystem::path& path) {
    return path.native();
}

std::string utf8PathOf(const std::filesystem::path& path) {
    return utf8Of(path.native());
}

} // namespace vantle
