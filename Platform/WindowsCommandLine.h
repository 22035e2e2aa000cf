#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The command line and the environment block of a Windows process start, by the rules the C runtime
// uses to split a command line back into arguments. Pure text work, kept here for the Windows build.
struct WindowsCommandLine {
    // The executable (with "\" for "/", in quotes when it holds a blank) and every argument quoted,
    // joined by single spaces.
    static std::string make(std::string_view executable, const std::vector<std::string>& arguments);

    // One argument, quoted only when it is empty or holds a blank, a line break or a double quote.
    static std::string quote(std::string_view argument);

    // The UTF-16 environment block of "NAME=value" entries: one entry per name ignoring letter case
    // (the later wins), sorted by upper-cased name, each ended by a zero, and one more zero at the end.
    // Entries without a name are left out.
    static std::u16string environmentBlock(const std::vector<std::string>& entries);
};

} // namespace vantle
