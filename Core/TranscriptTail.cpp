/*
 * Turns a growing file into complete lines by keeping a position and an unfinished line between
 * reads. Opening only picks the start; a read takes the bytes from there on, drops the rest of a
 * cut line, joins the held bytes with the new ones and returns the advanced tail, which the next
 * read must start from.
 */
#include "Core/TranscriptTail.h"

#include "Core/LineChunker.h"
#include "Platform/ReadableFile.h"
#include "Platform/UTF8Path.h"

#include <filesystem>

namespace vantle {

TranscriptTail TranscriptTail::open(std::string path, std::uint64_t maxInitialBytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUTF8(path), error);
    const std::uint64_t known = error ? 0 : static_cast<std::uint64_t>(size);
    // A 10-byte file with a window of 4 starts at 6; one of 4 bytes or fewer starts at 0.
    const std::uint64_t start = known > maxInitialBytes ? known - maxInitialBytes : 0;
    return TranscriptTail{std::move(path), start, {}, start, start > 0, maxInitialBytes};
}

TranscriptTail::Read TranscriptTail::read() const& {
    return TranscriptTail(*this).read();
}

TranscriptTail::Read TranscriptTail::read() && {
    std::optional<ReadableFile> file = ReadableFile::open(pathFromUTF8(path));
    std::optional<std::uint64_t> size = file ? file->size() : std::nullopt;
    if (!size || *size == offset) {
        return {std::move(*this), {}, false};
    }
    if (*size < offset) {
        file.reset();
        Read fresh = open(path, maxInitialBytes).read();
        fresh.restarted = true;
        return fresh;
    }
    std::string bytes = file->readFrom(offset);
    std::string_view kept = bytes;
    bool drops = dropsPartialLine;
    // A line that begins right at the window's start is whole: nothing of it is dropped.
    if (drops && offset > 0 && file->byteAt(offset - 1) == '\n') {
        drops = false;
    }
    if (drops) {
        std::size_t feed = kept.find('\n');
        if (feed == std::string_view::npos) {
            // Without a line feed all these bytes belong to the cut line, so the flag stays set
            // for the next read.
            kept = {};
        } else {
            kept.remove_prefix(feed + 1);
            drops = false;
        }
    }
    LineChunker::Result chunks = LineChunker::split(kept, std::move(carry));
    // Dropped bytes count too, so that none is read twice.
    offset += bytes.size();
    carry = std::move(chunks.carry);
    dropsPartialLine = drops;
    return {std::move(*this), std::move(chunks.lines), false};
}

} // namespace vantle
