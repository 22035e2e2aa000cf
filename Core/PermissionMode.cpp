/*
 * Describes the permission modes and recognises them in three kinds of outside text: raw names,
 * hook values and terminal rows. The accessors read one table indexed by the enum value, and
 * `detect` searches for that table's screen texts.
 */
#include "Core/PermissionMode.h"

#include "Core/RawValueChoice.h"

namespace vantle {

namespace {

struct ModeDescription {
    std::string_view rawValue;
    std::string_view title;
    std::string_view detail;
    std::string_view screenText;
};

// The rows must follow the order of PermissionMode::Value, since `describe` uses the value as
// index: plan is 2 and reads the third row.
constexpr std::array<ModeDescription, 6> modeDescriptions{{
    {"manual", "수동 승인", "도구를 쓸 때마다 물어요", "manual mode on"},
    {"acceptEdits", "편집 자동 승인", "파일 편집은 묻지 않아요", "accept edits on"},
    {"plan", "계획 모드", "읽기만 하고 계획을 세워요", "plan mode on"},
    {"auto", "자동 모드", "위험한 작업만 물어요", "auto mode on"},
    {"bypassPermissions", "권한 확인 건너뛰기", "아무것도 묻지 않아요. 믿을 수 있는 폴더에서만",
     "bypass permissions on"},
    {"dontAsk", "묻지 않기", "허용 목록 밖의 도구는 거절해요", "don't ask on"},
}};

const ModeDescription& describe(PermissionMode mode) {
    return modeDescriptions[static_cast<std::size_t>(mode)];
}

} // namespace

std::optional<PermissionMode> PermissionMode::fromRawValue(std::string_view raw) {
    return choiceWithRawValue<PermissionMode>(raw);
}

std::optional<PermissionMode> PermissionMode::fromHookValue(std::string_view hookValue) {
    // "default" is not a raw value in the table, so it is translated before the ordinary lookup;
    // other hook values go through unchanged.
    if (hookValue == "default")
        return manual;
    return fromRawValue(hookValue);
}

const std::array<PermissionMode, 6>& PermissionMode::allCases() {
    // Static storage keeps the returned reference valid, and the span from `selectable` as well.
    static constexpr std::array<PermissionMode, 6> cases{manual, acceptEdits,       plan,
                                                         auto_,  bypassPermissions, dontAsk};
    return cases;
}

std::span<const PermissionMode> PermissionMode::selectable() {
    // This works because dontAsk is the last of the six; a mode added or moved in `allCases`
    // changes what the first five are.
    return std::span(allCases()).first(5);
}

std::string_view PermissionMode::rawValue() const {
    return describe(*this).rawValue;
}
std::string_view PermissionMode::title() const {
    return describe(*this).title;
}
std::string_view PermissionMode::detail() const {
    return describe(*this).detail;
}
std::string_view PermissionMode::screenText() const {
    return describe(*this).screenText;
}

std::optional<PermissionMode> PermissionMode::detect(std::span<const std::string> rows) {
    // Rows are searched from the bottom: with "plan mode on" above "accept edits on", the result
    // is acceptEdits. The text may stand anywhere in a row but must match in case; no match gives
    // nothing.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        for (PermissionMode mode : allCases())
            if (row->find(mode.screenText()) != std::string::npos)
                return mode;
    return std::nullopt;
}

} // namespace vantle
