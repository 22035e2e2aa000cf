#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantle {

// `vantle-node pair [--port 7780]`: asks the running node for a fresh pairing code and prints it, for
// the user to type into the device being paired. Whatever keeps the code from coming, the user is
// told the node could not be reached on that port.
struct PairCommand {
    using Arguments = std::vector<std::string>;
    using Environment = std::map<std::string, std::string>;

    static constexpr double timeoutSeconds = 60;

    // The exit code; a failure ends the process through the dispatcher's fail.
    static int run(const Arguments& arguments, const Environment& environment);
};

} // namespace vantle
