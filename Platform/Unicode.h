#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Text rules over UTF-8, backed by ICU. A "character" here is a user-perceived character (an
// extended grapheme cluster): a Korean syllable, an emoji with its skin tone or ZWJ sequence, a
// letter with its combining marks, a CR LF pair.
//
// Ill-formed UTF-8 never breaks these helpers: each maximal ill-formed subsequence counts as one
// character of its own, as the U+FFFD that replaces it would.
struct Unicode {
    static std::size_t graphemeCount(std::string_view text);

    // The longest prefix of `text` holding at most `count` characters. It is `text` itself (same
    // size) when the text is not longer, so a caller sees a cut by comparing sizes.
    static std::string_view graphemePrefix(std::string_view text, std::size_t count);

    // Calls `visit` with each character of `text`, in order, as a view into `text`.
    static void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit);

    // Canonical composition (NFC). The result is always well-formed: ill-formed input is
    // repaired with U+FFFD first.
    static std::string nfc(std::string_view text);

    // Length in UTF-16 code units (an ill-formed subsequence counts as one, like U+FFFD).
    static std::size_t utf16Length(std::string_view text);

    // Trims tabs and space separators (general category Zs: U+0020, U+00A0, U+3000, ...) from both
    // ends. Line breaks stay.
    static std::string_view trimWhitespace(std::string_view text);

    // Trims what `trimWhitespace` trims and also line breaks and the line and paragraph
    // separators.
    static std::string_view trimWhitespaceAndLineBreaks(std::string_view text);

    // Trims line breaks and the line and paragraph separators only; blanks stay.
    static std::string_view trimLineBreaks(std::string_view text);

    // LF, VT, FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028), PARAGRAPH SEPARATOR (U+2029).
    static bool isLineBreak(char32_t c);

    // Splits at every line break (a CR LF pair is one break) and drops empty pieces.
    static std::vector<std::string_view> splitLines(std::string_view text);

    // Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isWellFormed(std::string_view text);

    // The text with each maximal ill-formed subsequence replaced by U+FFFD.
    static std::string repaired(std::string_view text);

    // Full Unicode lower-casing, independent of the user's locale.
    static std::string lowercased(std::string_view text);

    // Whether any character has the Unicode White_Space property (blanks and line breaks alike).
    static bool containsWhiteSpace(std::string_view text);
};

} // namespace vantle
