/*
 * Copies the arguments after the program's name; an argc of 0 or 1 gives an empty list.
 */
#include "Platform/ProgramArguments.h"

namespace vantle {

std::vector<std::string> ProgramArguments::of(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

} // namespace vantle
