/*
 * Puts the folder fixed at compile time before `relative`, unchecked.
 */
#include "Support/TestsPath.h"

namespace vantle::test {

std::string testsPath(std::string_view relative) {
    return std::string(VANTLE_TESTS_FOLDER "/").append(relative);
}

} // namespace vantle::test
