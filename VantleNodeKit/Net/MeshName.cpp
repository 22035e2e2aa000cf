#include "VantleNodeKit/Net/MeshName.h"

#include "Platform/Unicode.h"

namespace vantle {

namespace {

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string MeshName::hostname(std::string_view name, const UUID& id) {
    // Full Unicode lower-casing: a few letters outside ASCII (the Kelvin sign) become ASCII letters.
    const std::string lowered = Unicode::lowercased(name);
    std::string label;
    // Byte by byte: every byte of a character outside ASCII is outside a-z and 0-9, and a run of
    // them makes the one "-" that the character would make.
    for (const char c : lowered) {
        if (isLabelCharacter(c))
            label.push_back(c);
        else if (!label.empty() && label.back() != '-')
            label.push_back('-');
    }
    if (label.size() > maxLength)
        label.resize(maxLength);
    while (!label.empty() && label.back() == '-')
        label.pop_back();
    if (!label.empty())
        return label;
    return "vantle-" + id.lower().substr(0, 8);
}

} // namespace vantle
