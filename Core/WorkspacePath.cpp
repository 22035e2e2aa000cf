/*
 * Builds the text typed for dropped files: each path is shortened against the root by plain text
 * comparison, quoted if needed and joined to the others with single spaces.
 */
#include "Core/WorkspacePath.h"

#include "Platform/Unicode.h"

namespace vantle {

namespace {

std::string quotedWhenNeeded(std::string text) {
    if (!Unicode::containsWhiteSpace(text) && text.find('"') == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::optional<std::string> WorkspacePath::relative(std::string_view path, std::string_view root) {
    if (root.size() >= 2 && root.ends_with('/'))
        root.remove_suffix(1);
    if (path == root)
        return ".";
    // A "/" must follow the root, so "/a/bc" is not taken to lie inside "/a/b".
    if (path.starts_with(root) && path.substr(root.size()).starts_with('/'))
        return std::string(path.substr(root.size() + 1));
    return std::nullopt;
}

std::string WorkspacePath::dropText(const std::vector<std::string>& paths, std::string_view root) {
    std::string text;
    for (const std::string& path : paths) {
        if (!text.empty())
            text += ' ';
        text += quotedWhenNeeded(relative(path, root).value_or(path));
    }
    return text;
}

} // namespace vantle
