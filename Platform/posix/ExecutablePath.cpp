#include "Platform/ExecutablePath.h"

#include <climits>
#include <unistd.h>

namespace vantle {

std::optional<std::string> ExecutablePath::current() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // A result that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return std::nullopt;
    path.resize(static_cast<size_t>(length));
    return path;
}

} // namespace vantle
