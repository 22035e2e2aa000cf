/*
 * Recognises a two-option dialog by its row texts and works out the key presses that accept it.
 * Detection has to find both the cursor and the trust option, because the keys follow from the
 * distance between them.
 */
#include "Core/FolderTrustPrompt.h"

#include "Platform/Unicode.h"

#include <cstdlib>

namespace vantle {

namespace {

constexpr std::string_view exitOption = "No, exit";
constexpr std::string_view trustOption = "Yes, I trust this folder";
constexpr std::string_view pointer = "\xE2\x9D\xAF"; // ❯ U+276F

} // namespace

std::optional<FolderTrustPrompt> FolderTrustPrompt::detect(std::span<const std::string> rows) {
    std::vector<std::string_view> options;
    for (const std::string& row : rows) {
        const std::string_view trimmed = Unicode::trimWhitespace(row);
        if (trimmed.ends_with(exitOption) || trimmed.ends_with(trustOption))
            options.push_back(trimmed);
    }
    // Any other number of matching rows counts as no dialog.
    if (options.size() != 2)
        return std::nullopt;

    FolderTrustPrompt prompt;
    if (options[0].starts_with(pointer))
        prompt.selected = 0;
    else if (options[1].starts_with(pointer))
        prompt.selected = 1;
    else
        return std::nullopt;
    if (options[0].ends_with(trustOption))
        prompt.trust = 0;
    else if (options[1].ends_with(trustOption))
        prompt.trust = 1;
    else
        return std::nullopt;
    return prompt;
}

std::vector<std::string> FolderTrustPrompt::trustKeys() const {
    // With the cursor on 0 and trust on 1 this sends Down, then Enter; when both are equal there
    // are no arrows, just Enter.
    const std::string arrow = selected < trust ? "\x1b[B" : "\x1b[A";
    std::vector<std::string> keys(static_cast<std::size_t>(std::abs(selected - trust)), arrow);
    keys.emplace_back("\r");
    return keys;
}

} // namespace vantle
