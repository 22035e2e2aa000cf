#pragma once

#include "Core/ChatItem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace vantle {

// The items of a chat as a list whose copies share what they have in common, so that handing
// a long chat on after each transcript poll costs what changed, not the whole chat.
//
// Items sit in fixed-size chunks shared between copies; a copy costs one pointer per chunk.
// Chunks are never changed once a copy may see them: an Editor changes only the chunks it made
// itself and copies any other before its first change. An item that did not change keeps its
// address across copies and edits, so readers may cache per item by address.
class ChatItems {
    struct Chunk;

public:
    class Editor;
    class const_iterator;
    using value_type = ChatItem;

    ChatItems() = default;
    ChatItems(std::initializer_list<ChatItem> items);
    explicit ChatItems(std::vector<ChatItem> items);

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const ChatItem& operator[](std::size_t position) const;
    const ChatItem& back() const { return (*this)[count - 1]; }
    const_iterator begin() const;
    const_iterator end() const;

    // Calls `visit` with each position, the last first, whose item is not the very object that
    // `earlier` holds there: the items appended or replaced since `earlier` was a copy of this
    // list. Chunks the two lists share are passed over whole.
    template <class Visit>
    void forEachChangedSince(const ChatItems& earlier, Visit visit) const;

    // Item by item; chunks two lists share compare equal without a look at their items.
    friend bool operator==(const ChatItems& left, const ChatItems& right);
    // The first position at which the two lists do not hold the very same item (the shorter
    // length when there is none). Chunks they share are passed over whole, so a reader that
    // caches per item finds what changed since its copy without a walk over every item.
    friend std::size_t firstUnshared(const ChatItems& left, const ChatItems& right);

private:
    static constexpr std::size_t chunkBits = 7;
    static constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;

    std::vector<std::shared_ptr<Chunk>> chunks;
    std::size_t count = 0;
};

// Changes one list in place. Only one editor may work on a list at a time, and nobody may copy
// the list while it lives; copies made before or after it never see its changes.
class ChatItems::Editor {
public:
    explicit Editor(ChatItems& items);
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    void push_back(ChatItem item);
    // Replaces the item at `position`, which must exist.
    void replace(std::size_t position, ChatItem item);

private:
    Chunk& writable(std::size_t chunkIndex);

    ChatItems& items;
    // Marks the chunks this editor made; no other editor ever has the same one.
    std::uint64_t token;
};

class ChatItems::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ChatItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const ChatItem*;
    using reference = const ChatItem&;

    const_iterator() = default;
    const_iterator(const ChatItems* items, std::size_t position) : items(items), position(position) {}

    reference operator*() const { return (*items)[position]; }
    pointer operator->() const { return &(*items)[position]; }
    reference operator[](difference_type offset) const { return *(*this + offset); }
    const_iterator& operator++() { return ++position, *this; }
    const_iterator operator++(int) { return {items, position++}; }
    const_iterator& operator--() { return --position, *this; }
    const_iterator operator--(int) { return {items, position--}; }
    const_iterator& operator+=(difference_type offset) { return position += offset, *this; }
    const_iterator& operator-=(difference_type offset) { return position -= offset, *this; }
    friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
    friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a.position) - static_cast<difference_type>(b.position);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.position == b.position;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
        return a.position <=> b.position;
    }

private:
    const ChatItems* items = nullptr;
    std::size_t position = 0;
};

template <class Visit>
void ChatItems::forEachChangedSince(const ChatItems& earlier, Visit visit) const {
    for (std::size_t chunk = chunks.size(); chunk-- > 0;) {
        const std::size_t first = chunk << chunkBits;
        const std::size_t end = std::min(count, first + chunkSize);
        if (chunk < earlier.chunks.size() && chunks[chunk] == earlier.chunks[chunk] && end <= earlier.count) {
            continue;
        }
        for (std::size_t position = end; position-- > first;) {
            if (position >= earlier.count || &(*this)[position] != &earlier[position]) {
                visit(position);
            }
        }
    }
}

inline ChatItems::const_iterator ChatItems::begin() const {
    return {this, 0};
}
inline ChatItems::const_iterator ChatItems::end() const {
    return {this, count};
}

} // namespace vantle
