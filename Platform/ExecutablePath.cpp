#include "Platform/ExecutablePath.h"

#include <filesystem>

namespace vantle {

std::string ExecutablePath::sibling(std::string_view name, std::string_view path) {
    // Windows separates folders with either slash; elsewhere a backslash is part of a name.
    constexpr bool backslashSeparates = std::filesystem::path::preferred_separator == '\\';
    const auto slash = path.find_last_of(backslashSeparates ? "/\\" : "/");
    if (slash == std::string_view::npos)
        return std::string(name);
    return std::string(path.substr(0, slash + 1)) + std::string(name);
}

} // namespace vantle
