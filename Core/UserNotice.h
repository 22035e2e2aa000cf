#pragma once

#include <string>

namespace vantle {

// A system notification for the user.
struct UserNotice {
    // The workspace's name.
    std::string title;
    std::string body;

    bool operator==(const UserNotice&) const = default;
};

} // namespace vantle
