#pragma once

#include <string>

namespace vantle {

// Why the node started for login did not come up now; the whole text for the user.
struct StartupFailure {
    std::string description;
    friend bool operator==(const StartupFailure&, const StartupFailure&) = default;
};

} // namespace vantle
