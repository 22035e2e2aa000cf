#include "Core/ChatLog.h"

#include "Platform/Unicode.h"

#include <type_traits>

namespace vantle {

// Handles the entries of one append, with one editor for all of them.
class ChatLog::Appender {
public:
    explicit Appender(ChatLog& log) : log(log), editor(log.chatItems) {}

    void operator()(TranscriptEntry::UserText& entry) {
        if (record(entry.id)) {
            if (!log.firstUser) {
                log.firstUser = log.chatItems.size();
            }
            push({std::move(entry)});
        }
    }
    void operator()(TranscriptEntry::AssistantText& entry) {
        // Blank text is dropped before its id is recorded, so a later entry with the same id
        // and real text still shows.
        if (Unicode::trimWhitespaceAndLineBreaks(entry.text).empty()) {
            return;
        }
        if (record(entry.id)) {
            push({std::move(entry)});
        }
    }
    void operator()(TranscriptEntry::Thinking&) {}
    void operator()(TranscriptEntry::ToolUse& entry) {
        if (record(entry.id)) {
            log.lookup.toolIndex.insert_or_assign(entry.toolUseID, log.chatItems.size());
            push({ChatTool{std::move(entry.id), std::move(entry.toolUseID), std::move(entry.name),
                           std::move(entry.input), std::nullopt, false, {}}});
        }
    }
    void operator()(TranscriptEntry::ToolResult& entry) {
        updateTool(entry.toolUseID, [&](ChatTool& tool) {
            tool.result = std::move(entry.content);
            tool.isError = entry.isError;
        });
    }
    void operator()(TranscriptEntry::FilePatch& entry) {
        updateTool(entry.toolUseID, [&](ChatTool& tool) { tool.patch = std::move(entry.hunks); });
    }
    // Commands and their output, interrupts, API errors and compact boundaries.
    template <class Entry>
        requires std::is_constructible_v<decltype(ChatItem::value), Entry&&>
    void operator()(Entry& entry) {
        if (record(entry.id)) {
            push({std::move(entry)});
        }
    }
    void operator()(TranscriptEntry::Malformed&) { ++log.malformed; }

private:
    // Records the id; true when it was new. Ids are shared by every kind of item.
    bool record(const std::string& id) { return log.lookup.itemIDs.insert(id).second; }

    void push(ChatItem item) {
        editor.push_back(std::move(item));
        log.lookup.covered = log.chatItems.size();
    }

    // Changes the tool item that carries the tool-use id where it stands; an id never seen
    // changes nothing, and the change is not held back for a call that comes later.
    template <class Change>
    void updateTool(const std::string& toolUseID, Change change) {
        auto found = log.lookup.toolIndex.find(toolUseID);
        if (found == log.lookup.toolIndex.end()) {
            return;
        }
        const ChatTool* tool = log.chatItems[found->second].as<ChatTool>();
        if (tool == nullptr) {
            return;
        }
        ChatTool changed = *tool;
        change(changed);
        editor.replace(found->second, {std::move(changed)});
    }

    ChatLog& log;
    ChatItems::Editor editor;
};

std::optional<std::string> ChatLog::firstUserText() const {
    if (!firstUser) {
        return std::nullopt;
    }
    return chatItems[*firstUser].as<ChatItem::User>()->text;
}

ChatLog ChatLog::appending(std::vector<TranscriptEntry> entries) const& {
    ChatLog grown = *this;
    grown.append(std::move(entries));
    return grown;
}

ChatLog ChatLog::appending(std::vector<TranscriptEntry> entries) && {
    append(std::move(entries));
    return std::move(*this);
}

void ChatLog::append(std::vector<TranscriptEntry> entries) {
    if (entries.empty()) {
        return;
    }
    prepareLookup();
    Appender appender(*this);
    for (TranscriptEntry& entry : entries) {
        std::visit(appender, entry.value);
    }
}

ChatLog ChatLog::skipping(std::uint64_t bytes) const {
    ChatLog copy = *this;
    copy.skipped = bytes;
    return copy;
}

void ChatLog::prepareLookup() {
    if (lookup.covered == chatItems.size()) {
        return;
    }
    lookup = Lookup();
    for (std::size_t position = 0; position < chatItems.size(); ++position) {
        const ChatItem& item = chatItems[position];
        lookup.itemIDs.insert(item.id());
        if (const ChatTool* tool = item.as<ChatTool>()) {
            lookup.toolIndex.insert_or_assign(tool->toolUseID, position);
        }
    }
    lookup.covered = chatItems.size();
}

bool operator==(const ChatLog& left, const ChatLog& right) {
    return left.malformed == right.malformed && left.skipped == right.skipped &&
           left.chatItems == right.chatItems;
}

} // namespace vantle
