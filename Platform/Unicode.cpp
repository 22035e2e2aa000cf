/*
 * Implements the text rules on two ways of walking UTF-8. Trimming, line splitting, UTF-16 lengths
 * and well-formedness checks decode one code point at a time, where a negative value marks an
 * ill-formed stretch. The grapheme functions instead follow the boundaries of a pooled ICU
 * iterator and differ only in the callback they give the walk. Offsets are byte offsets into the
 * caller's text, so the views returned or passed on stay valid only as long as that text does.
 */
#include "Platform/Unicode.h"

#include "Platform/ObjectPool.h"

#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vantle {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// One code point read forward from `offset`; a negative value stands for an ill-formed
// subsequence, which the read steps over as a whole.
UChar32 nextCodePoint(std::string_view text, int64_t& offset) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int64_t>(text.size()), c);
    return c;
}

// An ill-formed stretch arrives as a negative value and is no blank, so trimming stops at it and
// keeps it.
bool isBlank(UChar32 c) {
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

bool isBlankOrLineBreak(UChar32 c) {
    return isBlank(c) || (c >= 0 && Unicode::isLineBreak(c));
}

// One forward pass: reading backwards cannot tell where an ill-formed tail begins.
std::string_view trimmed(std::string_view text, bool (*trims)(UChar32)) {
    const auto size = static_cast<int64_t>(text.size());
    int64_t begin = 0;
    int64_t end = 0;
    int64_t offset = 0;
    while (offset < size) {
        const int64_t start = offset;
        if (trims(nextCodePoint(text, offset)))
            continue;
        // A kept character ends at offset 1 or later, so a zero end means that none has been seen
        // yet. For "  a b " begin becomes 2 at the "a", and end moves to 3 and then to 5 at the
        // "b", giving "a b". Text with nothing to keep leaves both at zero, which gives an empty
        // view.
        if (end == 0)
            begin = start;
        end = offset;
    }
    return text.substr(begin, end - begin);
}

// Building a character break iterator loads ICU's rules, so iterators are kept and pointed at new text
// as needed. The pool is never destroyed: a thread may still walk text while the process ends.
ObjectPool<icu::BreakIterator>& characterBreaks() {
    static auto* const pool = new ObjectPool<icu::BreakIterator>([] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU character breaks unavailable: ") + u_errorName(status));
        return made;
    });
    return *pool;
}

// Walks the character boundaries of `text` (byte offsets, the first one after 0 onward) until
// `onBoundary` answers false.
template <typename OnBoundary>
void walkBoundaries(std::string_view text, OnBoundary onBoundary) {
    if (text.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText source = UTEXT_INITIALIZER;
    // The UText reads the caller's bytes in place without copying them, which is why the iterator
    // reports its boundaries as UTF-8 byte offsets.
    utext_openUTF8(&source, text.data(), static_cast<int64_t>(text.size()), &status);
    const auto breaks = characterBreaks().borrow();
    breaks->setText(&source, status);
    if (U_FAILURE(status)) {
        utext_close(&source);
        throw std::runtime_error(std::string("ICU character breaks failed: ") + u_errorName(status));
    }
    // The start of the text is not reported but its end is, so there is one call per character.
    // "abc" gives 1, 2 and 3.
    for (int32_t boundary = breaks->next(); boundary != icu::BreakIterator::DONE; boundary = breaks->next())
        if (!onBoundary(static_cast<std::size_t>(boundary)))
            break;
    utext_close(&source);
}

} // namespace

std::size_t Unicode::graphemeCount(std::string_view text) {
    std::size_t count = 0;
    walkBoundaries(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view Unicode::graphemePrefix(std::string_view text, std::size_t count) {
    // Zero needs its own answer: the walk first reports the end of the first character, so the
    // callback below would keep one character.
    if (count == 0)
        return text.substr(0, 0);
    std::size_t seen = 0;
    // Stays the full size when the walk runs out before reaching the count. With "abc" and a count
    // of 2, the second boundary sets it to 2 and stops the walk.
    std::size_t end = text.size();
    walkBoundaries(text, [&](std::size_t boundary) {
        if (++seen < count)
            return true;
        end = boundary;
        return false;
    });
    return text.substr(0, end);
}

void Unicode::forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit) {
    std::size_t start = 0;
    walkBoundaries(text, [&](std::size_t boundary) {
        visit(text.substr(start, boundary - start));
        start = boundary;
        return true;
    });
}

std::string Unicode::nfc(std::string_view text) {
    // ICU's UTF-8 normaliser copies ill-formed bytes through unchanged.
    const std::string wellFormed = isWellFormed(text) ? std::string(text) : repaired(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
    std::string result;
    result.reserve(wellFormed.size());
    icu::StringByteSink<std::string> sink(&result);
    // When the instance could not be had, the pointer must not be used. The check below then
    // reports that failure as well as one from the normalising itself.
    if (U_SUCCESS(status))
        composition->normalizeUTF8(
            0, icu::StringPiece(wellFormed.data(), static_cast<int32_t>(wellFormed.size())), sink, nullptr,
            status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU normalisation failed: ") + u_errorName(status));
    return result;
}

std::size_t Unicode::utf16Length(std::string_view text) {
    std::size_t units = 0;
    int64_t offset = 0;
    // A code point above U+FFFF takes a surrogate pair. The negative value of an ill-formed
    // stretch falls on the other side of the comparison and counts as one unit.
    while (offset < static_cast<int64_t>(text.size()))
        units += nextCodePoint(text, offset) > 0xFFFF ? 2 : 1;
    return units;
}

std::string_view Unicode::trimWhitespace(std::string_view text) {
    return trimmed(text, isBlank);
}

std::string_view Unicode::trimWhitespaceAndLineBreaks(std::string_view text) {
    return trimmed(text, isBlankOrLineBreak);
}

std::string_view Unicode::trimLineBreaks(std::string_view text) {
    return trimmed(text, [](UChar32 c) { return c >= 0 && Unicode::isLineBreak(c); });
}

bool Unicode::isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string_view> Unicode::splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    int64_t lineStart = 0;
    int64_t offset = 0;
    // Skipping empty pieces is also what makes CR LF a single break. In "a\r\nb" the CR ends "a"
    // and moves the line start to 2; the LF then ends a piece from 2 to 2, which is dropped, and
    // "b" starts at 3.
    const auto endLineAt = [&](int64_t end) {
        if (end > lineStart)
            lines.push_back(text.substr(lineStart, end - lineStart));
    };
    while (offset < static_cast<int64_t>(text.size())) {
        const int64_t start = offset;
        const UChar32 c = nextCodePoint(text, offset);
        if (c >= 0 && isLineBreak(c)) {
            endLineAt(start);
            lineStart = offset;
        }
    }
    // The offset is now the size of the text, so this adds a last line that no break ended.
    endLineAt(offset);
    return lines;
}

std::string Unicode::lowercased(std::string_view text) {
    std::string result;
    // Lower-cases the string as a whole, because a mapping can depend on its neighbours (a capital
    // sigma at the end of a word has its own form) and can change the length. The root locale
    // keeps language rules out, such as the Turkish dotless i.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

bool Unicode::containsWhiteSpace(std::string_view text) {
    int64_t offset = 0;
    while (offset < static_cast<int64_t>(text.size())) {
        const UChar32 c = nextCodePoint(text, offset);
        if (c >= 0 && u_isUWhiteSpace(c))
            return true;
    }
    return false;
}

bool Unicode::isWellFormed(std::string_view text) {
    int64_t offset = 0;
    while (offset < static_cast<int64_t>(text.size()))
        if (nextCodePoint(text, offset) < 0)
            return false;
    return true;
}

std::string Unicode::repaired(std::string_view text) {
    std::string result;
    // Only a first guess: a single bad byte grows to the three bytes of U+FFFD, so the result can
    // become longer than the input.
    result.reserve(text.size());
    int64_t offset = 0;
    while (offset < static_cast<int64_t>(text.size())) {
        const int64_t start = offset;
        if (nextCodePoint(text, offset) < 0)
            result += replacementCharacter;
        else
            result.append(text.substr(start, offset - start));
    }
    return result;
}

} // namespace vantle
