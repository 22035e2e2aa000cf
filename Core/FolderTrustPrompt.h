#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantle {

// claude's dialog asking whether the user trusts the session's folder, as read off the screen.
// Indexes count the dialog's two options from the top: 0 upper, 1 lower.
struct FolderTrustPrompt {
    int selected = 0; // the option the dialog's cursor stands on
    int trust = 0;    // the option that trusts the folder

    // The dialog on the visible rows (top to bottom), or none when it is not there.
    static std::optional<FolderTrustPrompt> detect(std::span<const std::string> rows);

    // Arrow keys from the cursor to the trust option, then Enter.
    std::vector<std::string> trustKeys() const;

    friend bool operator==(const FolderTrustPrompt&, const FolderTrustPrompt&) = default;
};

} // namespace vantle
