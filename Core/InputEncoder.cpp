#include "Core/InputEncoder.h"

#include "Platform/Unicode.h"

namespace vantle {

namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

// CR LF and lone CR become LF; ESC goes. Both are single bytes that never occur inside a UTF-8
// sequence, so a byte walk is safe on any input.
std::string withPlainLineEnds(std::string_view prompt) {
    std::string text;
    text.reserve(prompt.size());
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        const char byte = prompt[i];
        if (byte == '\x1b')
            continue;
        if (byte == '\r') {
            text += '\n';
            if (i + 1 < prompt.size() && prompt[i + 1] == '\n')
                ++i;
            continue;
        }
        text += byte;
    }
    return text;
}

// Gathers characters into chunks within the length and line-feed limits.
class Chunker {
public:
    explicit Chunker(std::vector<std::string>& chunks) : chunks(chunks) {}

    void add(std::string_view character) {
        const std::size_t units = Unicode::utf16Length(character);
        const bool isLineFeed = character == "\n";
        if (length + units > InputEncoder::maxChunkLength ||
            (isLineFeed && lineFeeds == InputEncoder::maxChunkNewlines))
            close();
        chunk.append(character);
        length += units;
        lineFeeds += isLineFeed ? 1 : 0;
    }

    void close() {
        if (!chunk.empty()) {
            std::string element;
            element.reserve(pasteStart.size() + chunk.size() + pasteEnd.size());
            element.append(pasteStart).append(chunk).append(pasteEnd);
            chunks.push_back(std::move(element));
        }
        chunk.clear();
        length = 0;
        lineFeeds = 0;
    }

private:
    std::vector<std::string>& chunks;
    std::string chunk;
    std::size_t length = 0;
    std::size_t lineFeeds = 0;
};

} // namespace

std::vector<std::string> InputEncoder::submitChunks(std::string_view prompt) {
    const std::string text = Unicode::nfc(withPlainLineEnds(prompt));
    std::vector<std::string> chunks;
    Chunker chunker(chunks);
    Unicode::forEachGrapheme(text, [&](std::string_view character) { chunker.add(character); });
    chunker.close();
    chunks.emplace_back("\r");
    return chunks;
}

} // namespace vantle
