#pragma once

#include <string>
#include <string_view>

namespace vantle {

// The program keeps text, paths included, as UTF-8; Windows' calls take UTF-16. Text crosses at the
// call: ill-formed UTF-8 or UTF-16 becomes U+FFFD rather than failing the call.
std::wstring wideOf(std::string_view utf8);
std::string utf8Of(std::wstring_view wide);

} // namespace vantle
