#pragma once

#include <exception>
#include <string_view>

namespace vantle::UnhandledError {

// Where errors that nobody awaits end up: a detached task's, or a job's that threw. Standard
// error until the node installs its log.
using Sink = void (*)(std::string_view message);

// nullptr restores standard error. Any thread.
void setSink(Sink sink);
void report(std::string_view context, std::exception_ptr error);

} // namespace vantle::UnhandledError
