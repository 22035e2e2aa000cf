#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantle {

// `vantle-node run`: the node in the foreground until it is asked to stop. It prepares everything
// that can fail before anything listens, then listens, starts the node, records where it listens for
// the command line (run.json), and logs where it listens and, while no device is paired, a pairing code.
struct RunCommand {
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* defaultHost = "127.0.0.1";

    // Never returns: the process ends with 0 when stopped, with 1 when the start fails.
    [[noreturn]] static void run(const std::vector<std::string>& arguments, const Environment& environment,
                                 std::uint16_t port);
};

} // namespace vantle
