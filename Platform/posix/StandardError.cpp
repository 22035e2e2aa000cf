#include "Platform/StandardError.h"

#include "Platform/FileDescriptor.h"

#include <unistd.h>

namespace vantle {

void StandardError::write(std::string_view bytes) {
    (void)FileDescriptor::writeAll(STDERR_FILENO, bytes);
}

} // namespace vantle
