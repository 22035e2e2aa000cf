/*
 * Maps effort levels to claude's names, Korean titles and the slash command that selects them.
 */
#include "Core/EffortLevel.h"

#include "Core/RawValueChoice.h"

namespace vantle {

namespace {

struct EffortDescription {
    std::string_view rawValue;
    std::string_view title;
};

// Looked up by enum value, so the rows must follow the enum's order; a new level needs a row at
// the same position and an entry in allCases.
constexpr std::array<EffortDescription, 6> effortDescriptions{{
    {"auto", "자동 (모델 기본값)"},
    {"low", "낮음"},
    {"medium", "보통"},
    {"high", "높음"},
    {"xhigh", "매우 높음"},
    {"max", "최대"},
}};

} // namespace

std::optional<EffortLevel> EffortLevel::fromRawValue(std::string_view raw) {
    return choiceWithRawValue<EffortLevel>(raw);
}

const std::array<EffortLevel, 6>& EffortLevel::allCases() {
    static constexpr std::array<EffortLevel, 6> cases{auto_, low, medium, high, xhigh, max};
    return cases;
}

std::string_view EffortLevel::rawValue() const {
    return effortDescriptions[value].rawValue;
}
std::string_view EffortLevel::title() const {
    return effortDescriptions[value].title;
}
std::string EffortLevel::command() const {
    return "/effort " + std::string(rawValue());
}

} // namespace vantle
