#include "Platform/PathForm.h"
#include "Platform/WindowlessCopy.h"


#include <fstream>
#include <string>

namespace vantle {

bool WindowlessCopy::isThisProcess(std::string_view launcherName) {
    // The command line's first entry, up to its NUL, is argv[0] as the process was started.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::string argumentZero;
    std::getline(commandLine, argumentZero, '\0');
    return PathForm::fileName(argumentZero) == launcherName;
}

} // namespace vantle
