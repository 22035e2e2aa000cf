#pragma once

#include <map>
#include <optional>
#include <string>

namespace vantle {

// Where the mesh helper `vantle-net` is. It is looked up again before every run, so a helper installed
// while the node runs is found at its next start.
struct NetHelper {
    static constexpr const char* executableName = "vantle-net";
    static constexpr const char* pathVariable = "VANTLE_NET_PATH";

    // The first of these that exists: the configured path, the path in VANTLE_NET_PATH (an empty value
    // names nothing), `vantle-net` beside the node's executable (`executable`, none when unknown).
    static std::optional<std::string> locate(const std::optional<std::string>& configured,
                                             const std::map<std::string, std::string>& environment,
                                             const std::optional<std::string>& executable);
    // The same, beside the running executable.
    static std::optional<std::string> locate(const std::optional<std::string>& configured,
                                             const std::map<std::string, std::string>& environment);
};

} // namespace vantle
