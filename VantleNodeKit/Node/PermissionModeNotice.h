#pragma once

#include "Core/PermissionMode.h"

#include <string>

namespace vantle {

// What a device is told when claude's permission mode would not switch to the one it asked for.
struct PermissionModeNotice {
    // `allowed`: the PC lets sessions skip permission checks; `launchedWithFlag`: this claude was
    // started so that it may.
    static std::string text(PermissionMode wanted, bool allowed, bool launchedWithFlag);
};

} // namespace vantle
