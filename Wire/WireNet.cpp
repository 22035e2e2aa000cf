/*
 * Validates account texts and looks up machine names. The account checks depend on their arguments
 * alone, while the lookup reads the machines list.
 */
#include "Wire/WireNet.h"

#include "Platform/Unicode.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantle {

namespace {

// Control and format characters (general categories Cc and Cf) and white space, line
// breaks included; an ill-formed sequence counts as one too.
bool holdsControlOrWhiteSpace(std::string_view text) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves offset past one code point and sets scalar negative for an ill-formed sequence.
        U8_NEXT(text.data(), offset, length, scalar);
        if (scalar < 0 || u_isUWhiteSpace(scalar))
            return true;
        auto category = u_charType(scalar);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_LINE_SEPARATOR ||
            category == U_PARAGRAPH_SEPARATOR || category == U_SPACE_SEPARATOR)
            return true;
    }
    return false;
}

} // namespace

bool WireNet::Account::isEmail(std::string_view text) {
    // The limit counts grapheme clusters, not bytes.
    return !text.empty() && Unicode::graphemeCount(text) <= 254 && text.find('@') != std::string_view::npos &&
           !holdsControlOrWhiteSpace(text);
}

bool WireNet::Account::isNetworkName(std::string_view text) {
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    // Every allowed character is one byte, so size() counts characters; uppercase letters are
    // refused.
    return !text.empty() && text.size() <= 63 &&
           std::ranges::all_of(text, [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

bool WireNet::Account::user(std::string_view user, std::string_view isIn) {
    // Otherwise an empty isIn would match an empty user and every user that begins with '@'.
    if (isIn.empty())
        return false;
    // For isIn "ann", both "ann" and "ann@host" match, but "anna" does not, since "a" follows the
    // prefix instead of '@'.
    return user == isIn || (user.starts_with(isIn) && user.substr(isIn.size()).starts_with('@'));
}

std::optional<std::string> WireNet::machineName(std::string_view id) const {
    // If ids repeat, the first machine in list order wins.
    auto found = std::ranges::find(machines, id, &Machine::id);
    return found == machines.end() ? std::nullopt : std::optional(found->name);
}

} // namespace vantle
