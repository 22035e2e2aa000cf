/*
 * Finds the helper's path by gathering candidates in order of preference and returning the first
 * that exists: the configured path, the environment variable's, then a file beside the executable.
 */
#include "VantleNodeKit/Net/NetHelper.h"

#include "Platform/ExecutablePath.h"
#include "Platform/UTF8Path.h"

#include <filesystem>
#include <vector>

namespace vantle {

namespace {

bool entryExists(const std::string& path) {
    // With an error code, a lookup that the file system refuses counts as absent instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(pathFromUTF8(path), error);
}

} // namespace

std::optional<std::string> NetHelper::locate(const std::optional<std::string>& configured,
                                             const std::map<std::string, std::string>& environment,
                                             const std::optional<std::string>& executable) {
    std::vector<std::string> candidates;
    if (configured)
        candidates.push_back(*configured);
    if (const auto variable = environment.find(pathVariable); variable != environment.end())
        candidates.push_back(variable->second);
    if (executable)
        candidates.push_back(ExecutablePath::sibling(executableName, *executable));
    // A missing candidate is passed over without a report: if the configured path is gone but the
    // variable names an existing file, the variable's path is returned.
    for (const std::string& candidate : candidates) {
        if (entryExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> NetHelper::locate(const std::optional<std::string>& configured,
                                             const std::map<std::string, std::string>& environment) {
    return locate(configured, environment, ExecutablePath::current());
}

} // namespace vantle
