/*
 * Writes bytes to the standard error descriptor and discards the result, so callers never learn of
 * a failure.
 */
#include "Platform/StandardError.h"

#include "Platform/FileDescriptor.h"
#include "Platform/posix/DescriptorNumber.h"

#include <unistd.h>

namespace vantle {

void StandardError::write(std::string_view bytes) {
    (void)FileDescriptor::writeAll(handleOf(STDERR_FILENO), bytes);
}

} // namespace vantle
