/*
 * Picks a session's title, falling back from the stored one to the prompt's first line and then to
 * a fixed text.
 */
#include "Core/WorkspaceSession.h"

#include "Platform/Unicode.h"

namespace vantle {

namespace {

constexpr std::string_view untitled = "새 세션";
constexpr std::size_t titleLength = 40;

} // namespace

std::string WorkspaceSession::displayTitle(const std::optional<std::string>& firstPrompt) const {
    if (title) {
        const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(*title);
        // A title of white space alone counts as none.
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    if (!firstPrompt)
        return std::string(untitled);
    const auto lines = Unicode::splitLines(Unicode::trimWhitespaceAndLineBreaks(*firstPrompt));
    if (lines.empty())
        return std::string(untitled);
    const std::string_view line = lines.front();
    const std::string_view kept = Unicode::graphemePrefix(line, titleLength);
    // Equal sizes mean nothing was cut. The ellipsis comes on top of the 40 characters.
    return kept.size() == line.size() ? std::string(line) : std::string(kept) + "…";
}

} // namespace vantle
