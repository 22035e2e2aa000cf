/*
 * Maps a change between two session displays to at most one notice. The checks run from the
 * strongest reason for silence to the two cases that speak, so their order matters. A finish
 * notice quotes the last message when that has a usable line.
 */
#include "Core/NotificationPolicy.h"

#include "Platform/TextLines.h"
#include "Platform/Unicode.h"

namespace vantle {

namespace {

constexpr std::size_t bodyLength = 120;

// The first non-empty line of the message, cut to the notice's length.
std::optional<std::string> firstLine(const std::optional<std::string>& message) {
    if (!message)
        return std::nullopt;
    for (std::string_view line : TextLines::split(*message)) {
        if (line.empty())
            continue;
        // An equal size means nothing was cut. Otherwise an ellipsis follows the kept part and is
        // not counted in `bodyLength`.
        std::string_view kept = Unicode::graphemePrefix(line, bodyLength);
        return kept.size() == line.size() ? std::string(line) : std::string(kept) + "…";
    }
    return std::nullopt;
}

// Compares which alternative is held and ignores its contents, so a display that changes only in
// its details counts as unchanged.
bool sameCase(const SessionDisplay& from, const SessionDisplay& to) {
    return from.value.index() == to.value.index();
}

} // namespace

std::optional<UserNotice> NotificationPolicy::notice(const std::string& workspaceName,
                                                     const SessionDisplay& from, const SessionDisplay& to,
                                                     bool appIsActive,
                                                     const std::optional<std::string>& lastMessage) {
    if (appIsActive)
        return std::nullopt;
    bool finishing = to.is<SessionDisplay::Finished>();
    // Leaving an approval for further work is silent, but going from an approval straight to
    // finished still gives a notice.
    if (from.is<SessionDisplay::AwaitingPermission>() && !finishing)
        return std::nullopt;
    if (sameCase(from, to))
        return std::nullopt;
    if (to.is<SessionDisplay::AwaitingPermission>())
        return UserNotice{workspaceName, "승인을 기다리고 있어요"};
    // The fixed text stands in when there is no message or its lines are all empty.
    if (finishing)
        return UserNotice{workspaceName, firstLine(lastMessage).value_or("작업을 마쳤어요")};
    return std::nullopt;
}

} // namespace vantle
