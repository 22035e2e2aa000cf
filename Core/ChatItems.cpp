/*
 * Implements the shared list by copy on write: an Editor compares a chunk's owner with its own
 * token and clones the chunk before writing when they differ. A clone copies pointers, not items,
 * so both comparisons can settle unchanged chunks and items by address. The constructors fill the
 * list through an Editor as well, so the same rule covers their chunks.
 */
#include "Core/ChatItems.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace vantle {

struct ChatItems::Chunk {
    // The editor that made this chunk; only it may change it.
    std::uint64_t owner = 0;
    // Full in every chunk but the last, which the position arithmetic relies on.
    std::vector<std::shared_ptr<const ChatItem>> items;
};

namespace {

std::uint64_t nextEditToken() {
    static std::atomic<std::uint64_t> last{0};
    // Only uniqueness matters, so relaxed order is enough. Tokens start at 1, so the default owner
    // 0 matches no editor.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

ChatItems::ChatItems(std::initializer_list<ChatItem> items) : ChatItems(std::vector<ChatItem>(items)) {}

ChatItems::ChatItems(std::vector<ChatItem> items) {
    Editor editor(*this);
    for (ChatItem& item : items) {
        editor.push_back(std::move(item));
    }
}

const ChatItem& ChatItems::operator[](std::size_t position) const {
    assert(position < count);
    // Position 300 is slot 44 of chunk 2, as 300 = 2 * 128 + 44.
    return *chunks[position >> chunkBits]->items[position & (chunkSize - 1)];
}

bool operator==(const ChatItems& left, const ChatItems& right) {
    if (left.count != right.count) {
        return false;
    }
    for (std::size_t c = 0; c < left.chunks.size(); ++c) {
        const auto& a = left.chunks[c]->items;
        const auto& b = right.chunks[c]->items;
        if (left.chunks[c] == right.chunks[c]) {
            continue;
        }
        // Equal counts mean equally filled chunks, so `i` is in range for both.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && *a[i] != *b[i]) {
                return false;
            }
        }
    }
    return true;
}

std::size_t firstUnshared(const ChatItems& left, const ChatItems& right) {
    const std::size_t common = std::min(left.count, right.count);
    std::size_t position = 0;
    for (std::size_t c = 0; position < common; ++c) {
        if (left.chunks[c] == right.chunks[c]) {
            position = std::min(position + ChatItems::chunkSize, common);
            continue;
        }
        const auto& a = left.chunks[c]->items;
        const auto& b = right.chunks[c]->items;
        for (std::size_t i = 0; i < ChatItems::chunkSize && position < common; ++i, ++position) {
            if (a[i] != b[i]) {
                return position;
            }
        }
    }
    return common;
}

ChatItems::Editor::Editor(ChatItems& items) : items(items), token(nextEditToken()) {}

void ChatItems::Editor::push_back(ChatItem item) {
    // The count is a multiple of 128, so the last chunk is full or there is none.
    if ((items.count & (chunkSize - 1)) == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->owner = token;
        chunk->items.reserve(chunkSize);
        items.chunks.push_back(std::move(chunk));
    }
    writable(items.chunks.size() - 1).items.push_back(std::make_shared<const ChatItem>(std::move(item)));
    ++items.count;
}

void ChatItems::Editor::replace(std::size_t position, ChatItem item) {
    assert(position < items.count);
    writable(position >> chunkBits).items[position & (chunkSize - 1)] =
        std::make_shared<const ChatItem>(std::move(item));
}

ChatItems::Chunk& ChatItems::Editor::writable(std::size_t chunkIndex) {
    std::shared_ptr<Chunk>& chunk = items.chunks[chunkIndex];
    if (chunk->owner != token) {
        auto copy = std::make_shared<Chunk>(*chunk);
        copy->owner = token;
        copy->items.reserve(chunkSize);
        // Replaces the pointer in this list only; other lists keep the old chunk.
        chunk = std::move(copy);
    }
    return *chunk;
}

} // namespace vantle
