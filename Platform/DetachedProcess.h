#pragma once

#include "Platform/ProcessID.h"
#include "Platform/SystemError.h"

#include <expected>
#include <map>
#include <string>
#include <vector>

namespace vantle {

// A program started to outlive its starter: in a session of its own, so that no terminal's end reaches
// it, with the default signal handling whatever the starter's parent left it, and inheriting no
// descriptor but its three streams (input from /dev/null, output and errors appended to a file).
struct DetachedProcess {
    static std::expected<ProcessID, SystemError> start(const std::string& executable,
                                                       const std::vector<std::string>& arguments,
                                                       const std::string& directory,
                                                       const std::string& outputFile,
                                                       const std::map<std::string, std::string>& environment);
};

} // namespace vantle
