#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// How claude asks before it uses a tool. Raw values are claude's own command-line names.
class PermissionMode {
public:
    enum Value : std::uint8_t { manual, acceptEdits, plan, auto_, bypassPermissions, dontAsk };

    constexpr PermissionMode(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<PermissionMode> fromRawValue(std::string_view raw);
    // Hooks report the manual mode as "default".
    static std::optional<PermissionMode> fromHookValue(std::string_view hookValue);

    // All six, in declaration order.
    static const std::array<PermissionMode, 6>& allCases();
    // The modes devices may choose: all but dontAsk.
    static std::span<const PermissionMode> selectable();

    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view detail() const;
    // The words claude shows in its footer while this mode is on.
    std::string_view screenText() const;

    // The mode that the visible terminal rows (top to bottom) show: the bottom-most row holding a
    // mode's screen text wins; within one row the declaration order breaks ties.
    static std::optional<PermissionMode> detect(std::span<const std::string> rows);

    // Back-tab: claude moves on to its next permission mode.
    static constexpr std::string_view shiftTab = "\x1b[Z";
    // The most back-tab presses sent while cycling towards a wanted mode.
    static constexpr int maxCyclePresses = 6;

private:
    Value value;
};

} // namespace vantle
