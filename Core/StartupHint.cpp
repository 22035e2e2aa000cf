/*
 * Sorts the screen of a session that has not reported yet into one of three cases, testing the
 * most specific first: a folder-trust prompt, then nothing but blank rows, then any other text.
 */
#include "Core/StartupHint.h"

#include "Platform/Unicode.h"

#include <algorithm>

namespace vantle {

std::optional<StartupHint> StartupHint::evaluate(double elapsedSeconds, bool statusArrived,
                                                 std::span<const std::string> screen) {
    if (statusArrived || !(elapsedSeconds >= delay))
        return std::nullopt;
    if (const auto prompt = FolderTrustPrompt::detect(screen))
        return StartupHint{Case::folderTrust, prompt};
    // A screen with no rows counts as blank too.
    const bool blank = std::all_of(screen.begin(), screen.end(), [](const std::string& row) {
        return Unicode::trimWhitespace(row).empty();
    });
    return StartupHint{blank ? Case::blankScreen : Case::waitingInTerminal, std::nullopt};
}

} // namespace vantle
