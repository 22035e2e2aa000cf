/*
 * Applies the path rules of a system with a single root, where a leading slash alone makes a path
 * absolute. It works on text and never looks at the file system.
 */
#include "Platform/PathForm.h"

namespace vantle {

bool PathForm::isAbsolute(std::string_view path) {
    return path.starts_with('/');
}

bool PathForm::isLocalAbsolute(std::string_view path) {
    return isAbsolute(path);
}

std::optional<std::string> PathForm::plain(std::string_view path) {
    return std::string(path);
}

std::string PathForm::inside(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Keeps the root from giving two slashes: "/" and "etc" make "/etc".
    if (!path.ends_with('/'))
        path += '/';
    return path + std::string(name);
}

std::string PathForm::program(std::string_view name) {
    return std::string(name);
}

std::string_view PathForm::fileName(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name; "a/" gives an empty
    // name.
    return path.substr(path.rfind('/') + 1);
}

std::optional<std::string> PathForm::root(std::string_view) {
    return std::nullopt;
}

std::string PathForm::comparable(std::string_view path) {
    return std::string(path);
}

std::vector<std::string> PathForm::fixedRoots() {
    return {"/"};
}

} // namespace vantle
