#pragma once

#include "Platform/SystemError.h"

#include <string>

namespace vantle {

// A failed Windows call as the one SystemError every caller knows. Callers compare a failure with the
// std::errc kinds ("no such file", "not a folder"), so a Windows error number becomes the errno kind it
// means; a number with no such kind becomes EIO.
SystemError windowsError(std::string operation, unsigned long error);
// The error of the Windows call that just failed, from GetLastError().
SystemError lastWindowsError(std::string operation);

} // namespace vantle
