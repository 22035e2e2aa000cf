#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

namespace vantle {

// The case of a closed choice (PermissionMode, EffortLevel, ModelChoice) whose raw value is
// exactly `raw`, case-sensitive; none for any other text, the empty one included.
template <typename Choice>
std::optional<Choice> choiceWithRawValue(std::string_view raw) {
    const auto& cases = Choice::allCases();
    const auto found = std::find_if(cases.begin(), cases.end(),
                                    [&](const Choice& choice) { return choice.rawValue() == raw; });
    if (found == cases.end())
        return std::nullopt;
    return *found;
}

} // namespace vantle
