#include "Platform/ProcessID.h"

#include <type_traits>
#include <unistd.h>

namespace vantle {

// The system's ids are carried as they are, so that converting one either way loses nothing.
static_assert(std::is_same_v<pid_t, std::int32_t>);

ProcessID ProcessID::current() {
    return ProcessID(::getpid());
}

} // namespace vantle
