#include "Platform/ProgramArguments.h"

#include "Platform/win32/WideText.h"

// shellapi.h needs what windows.h declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace vantle {

// The system splits the line by the rules that the command lines made here follow (WindowsCommandLine).
std::vector<std::string> ProgramArguments::of(int, char**) {
    int count = 0;
    wchar_t** const words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr)
        return arguments;
    for (int index = 1; index < count; ++index)
        arguments.push_back(utf8Of(words[index]));
    LocalFree(words);
    return arguments;
}

} // namespace vantle
