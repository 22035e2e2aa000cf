/*
 * Converts the node's settings to and from JSON and decides which changes a device may make.
 * Loading checks only the JSON types of the members, while applying() checks the texts themselves,
 * so a hand-edited file can hold an unknown model, mode or effort and readers need a fallback.
 * applying() does not touch the object it is called on or the file: it returns a changed copy,
 * which the caller has to keep and store.
 */
#include "VantleNodeKit/Node/NodeSettings.h"

#include "Core/EffortLevel.h"
#include "Core/ModelChoice.h"
#include "Core/PermissionMode.h"
#include "Platform/FileContents.h"
#include "Platform/FileStatus.h"
#include "Platform/JSONText.h"
#include "Platform/NodeLog.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "Platform/Unicode.h"

namespace vantle {

namespace {

// A member of the wrong type fails the whole file, as a missing object does.
std::optional<NodeSettings> decode(std::string_view text) {
    const auto document = JSONText::parse(text);
    if (!document || !document->is_object())
        return std::nullopt;
    NodeSettings settings;
    // False means a wrong type only. A missing or null member leaves the text absent.
    const auto textAt = [&](const char* key, std::optional<std::string>& into) {
        const auto found = document->find(key);
        if (found == document->end() || found->is_null())
            return true;
        if (!found->is_string())
            return false;
        into = found->get<std::string>();
        return true;
    };
    // Stricter than textAt: a null flag fails the file, while a missing one keeps the default from
    // the header.
    const auto flagAt = [&](const char* key, bool& into) {
        const auto found = document->find(key);
        if (found == document->end())
            return true;
        if (!found->is_boolean())
            return false;
        into = found->get<bool>();
        return true;
    };
    // The first member of a wrong type ends the chain, and the values read up to then are dropped
    // with it.
    if (textAt("model", settings.model) && textAt("permissionMode", settings.permissionMode) &&
        textAt("effort", settings.effort) && textAt("claudePath", settings.claudePath) &&
        flagAt("allowShells", settings.allowShells) && flagAt("allowScreen", settings.allowScreen) &&
        flagAt("allowBypassPermissions", settings.allowBypassPermissions))
        return settings;
    return std::nullopt;
}

// An empty text clears the setting, and so does the choice that means "claude's own default".
template <class Choice>
std::expected<std::optional<std::string>, Failure>
choice(const std::string& text, std::optional<std::string_view> clearing, std::string_view unknown) {
    // Tested before fromRawValue, so that clearing a setting does not depend on empty text being a
    // known choice.
    if (text.empty())
        return std::nullopt;
    if (!Choice::fromRawValue(text))
        return std::unexpected(Failure{std::string(unknown) + text});
    // Stored as absent rather than as its text, so the setting has one form for "not set".
    // Permission modes pass no clearing value and are cleared by empty text alone.
    if (clearing && text == *clearing)
        return std::nullopt;
    return text;
}

} // namespace

NodeSettings NodeSettings::load(const std::filesystem::path& file) {
    const auto text = FileContents::read(file);
    if (!text)
        return {};
    if (auto settings = decode(*text))
        return *settings;
    NodeLog::error("settings.json을 읽지 못했어요. 셸 열기와 원격 화면을 꺼 두고 기본값으로 시작해요: " +
                   utf8Text(file));
    // allowBypassPermissions is false by default, so only the two flags that default to true need
    // turning off.
    NodeSettings locked;
    locked.allowShells = false;
    locked.allowScreen = false;
    return locked;
}

std::string NodeSettings::encoded() const {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : {std::pair{"model", &model}, std::pair{"permissionMode", &permissionMode},
                                     std::pair{"effort", &effort}, std::pair{"claudePath", &claudePath}}) {
        // The pairs hold pointers to the members, so the first star reaches the optional and the
        // second its text.
        if (*value)
            document[key] = **value;
    }
    document["allowShells"] = allowShells;
    document["allowScreen"] = allowScreen;
    document["allowBypassPermissions"] = allowBypassPermissions;
    // With the replace handler, bytes that are not valid UTF-8 are written as a replacement
    // character; the default handler would throw.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<NodeSettings, Failure>
NodeSettings::applying(const WireNodeSettingsChange& change, bool direct,
                       const IsExecutable& isExecutable) const {
    // The presence of a field is refused, not its value: a remote change that sends allowShells as
    // true fails even if it is true already, and takes any model change sent with it down too.
    if (!direct &&
        (change.allowShells || change.allowScreen || change.allowBypassPermissions || change.claudePath))
        return std::unexpected(
            Failure{"셸·원격 화면·권한 확인 건너뛰기 허용과 claude 경로는 그 PC에서만 바꿀 수 있어요"});

    NodeSettings changed = *this;
    // An absent field leaves the setting alone, while an empty text clears it.
    if (change.model)
        changed.model = VANTLE_TRY(choice<ModelChoice>(
            *change.model, ModelChoice(ModelChoice::default_).rawValue(), "모르는 모델이에요: "));
    if (change.permissionMode)
        changed.permissionMode =
            VANTLE_TRY(choice<PermissionMode>(*change.permissionMode, std::nullopt, "모르는 권한 모드예요: "));
    if (change.effort)
        changed.effort = VANTLE_TRY(choice<EffortLevel>(
            *change.effort, EffortLevel(EffortLevel::auto_).rawValue(), "모르는 노력 수준이에요: "));
    if (change.claudePath) {
        // Trimmed before both tests, so " /usr/bin/claude\n" is checked and stored as
        // "/usr/bin/claude", and a text of blanks clears the path, as an empty one does.
        const std::string path(Unicode::trimWhitespaceAndLineBreaks(*change.claudePath));
        if (path.empty())
            changed.claudePath.reset();
        else if (!isExecutable(path))
            return std::unexpected(Failure{"그 경로에서 실행할 수 있는 파일을 찾지 못했어요: " + path});
        else
            changed.claudePath = path;
    }
    // value_or keeps the current flag only when the field is absent; a false that was sent is a
    // value and turns the flag off.
    changed.allowShells = change.allowShells.value_or(allowShells);
    changed.allowScreen = change.allowScreen.value_or(allowScreen);
    changed.allowBypassPermissions = change.allowBypassPermissions.value_or(allowBypassPermissions);
    return changed;
}

bool NodeSettings::isExecutableFile(const std::string& path) {
    return FileStatus::isExecutable(pathFromUTF8(path));
}

} // namespace vantle
