#include "Platform/ProcessID.h"

#include <windows.h>

namespace vantle {

// Windows' ids are multiples of four well below 2^31, so they fit the signed number unchanged.
ProcessID ProcessID::current() {
    return ProcessID(static_cast<std::int32_t>(GetCurrentProcessId()));
}

} // namespace vantle
