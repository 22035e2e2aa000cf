#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantle {

// `vantle-node screen setup [--port 5900]`: asks for the password of this PC's VNC server and stores
// it, so that the screen relay can log in by itself. The password is read as typed, echo on.
struct ScreenCommand {
    using Arguments = std::vector<std::string>;
    using Environment = std::map<std::string, std::string>;

    // The exit code; a failure ends the process through the dispatcher's fail.
    static int run(const Arguments& arguments, const Environment& environment);
};

} // namespace vantle
