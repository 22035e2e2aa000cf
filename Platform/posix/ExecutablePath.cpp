#include "Platform/ExecutablePath.h"

#include <climits>
#include <unistd.h>

namespace vantle {

namespace {

// The system names the program each process runs by a link under /proc.
std::optional<std::string> programLink(const std::string& link) {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    // A result that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return std::nullopt;
    path.resize(static_cast<size_t>(length));
    return path;
}

} // namespace

std::optional<std::string> ExecutablePath::current() {
    return programLink("/proc/self/exe");
}

std::optional<std::string> ExecutablePath::of(ProcessID process) {
    auto path = programLink("/proc/" + process.text() + "/exe");
    // A process keeps running from a file that an update has since replaced.
    constexpr std::string_view replaced = " (deleted)";
    if (path && path->ends_with(replaced))
        path->resize(path->size() - replaced.size());
    return path;
}

} // namespace vantle
