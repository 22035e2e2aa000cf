#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// `vantle-node install` makes the node start at every login, without a terminal, and starts it now;
// `vantle-node uninstall` takes that back and stops the node started that way. Neither reads the data
// directory nor talks to the node: they work with the autostart entry, the launcher link and the
// state directory alone.
struct InstallCommand {
    using Arguments = std::vector<std::string>;
    using Environment = std::map<std::string, std::string>;

    // The arguments that the login start passes to `run`: the port, the listen address as given, and
    // the web folder and each root made absolute in `workingDirectory`. Nothing else is carried.
    static Arguments runArguments(const Arguments& arguments, std::uint16_t port,
                                  std::string_view workingDirectory);

    // Both give the exit code; a failure ends the process through the dispatcher's fail.
    static int install(const Arguments& arguments, std::uint16_t port, const Environment& environment);
    static int uninstall(const Environment& environment);
};

} // namespace vantle
