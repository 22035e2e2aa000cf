#include "Platform/ExecutablePath.h"

namespace vantle {

std::string ExecutablePath::sibling(std::string_view name, std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(name);
    return std::string(path.substr(0, slash + 1)) + std::string(name);
}

} // namespace vantle
