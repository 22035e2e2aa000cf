#pragma once

#include <string>
#include <string_view>

namespace vantle::test {

// A file or folder of the tests' source folder, `relative` to it ("fixtures/wire/...", "fakes/claude").
// The folder is compiled into TestsPath.cpp alone: any other object naming it would differ from clone to
// clone, and the compiler cache would then build every test again for a clone in another folder.
std::string testsPath(std::string_view relative);

} // namespace vantle::test
