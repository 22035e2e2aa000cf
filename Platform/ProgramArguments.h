#pragma once

#include <string>
#include <vector>

namespace vantle {

// The arguments this process was started with, after the program's path, as UTF-8 text. On Linux they
// are `argv` as given. On Windows they are split from the process's UTF-16 command line: the narrow
// `argv` holds them in the ANSI code page, which turns what it cannot hold (most Korean text) into "?".
struct ProgramArguments {
    static std::vector<std::string> of(int argc, char** argv);
};

} // namespace vantle
