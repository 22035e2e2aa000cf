#include "Platform/WindowlessCopy.h"

#include "Platform/PortableExecutable.h"

#include <windows.h>

namespace vantle {

// The launcher copy is this very program with another subsystem, under whatever name it was given.
bool WindowlessCopy::isThisProcess(std::string_view) {
    // The image's headers are mapped whole at its base, in a first page of at least 4,096 bytes.
    const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
    constexpr std::size_t headerPage = 4096;
    return image != nullptr && PortableExecutable::isWindowless(std::string_view(image, headerPage));
}

} // namespace vantle
