#pragma once

#include <string_view>

namespace vantle {

struct ConstantTime {
    // Equal contents, in a time that depends only on the lengths: secrets and tokens are
    // compared with this so a peer cannot learn a prefix from the reply's timing.
    static bool equal(std::string_view a, std::string_view b);
};

} // namespace vantle
