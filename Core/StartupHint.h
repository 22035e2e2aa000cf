#pragma once

#include "Core/FolderTrustPrompt.h"

#include <optional>
#include <span>
#include <string>

namespace vantle {

// Why a freshly started session shows nothing yet, for the device to explain.
struct StartupHint {
    enum class Case { folderTrust, blankScreen, waitingInTerminal };

    Case kind = Case::blankScreen;
    std::optional<FolderTrustPrompt> prompt; // with folderTrust only

    // No hint is given earlier than this many seconds after launch.
    static constexpr double delay = 4;

    // None once a status report has arrived or before `delay` seconds (also for a NaN elapsed).
    static std::optional<StartupHint> evaluate(double elapsedSeconds, bool statusArrived,
                                               std::span<const std::string> screen);

    friend bool operator==(const StartupHint&, const StartupHint&) = default;
};

} // namespace vantle
