#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle {

// Prepares a program's output for libvterm. It cuts the stream at the last point where no
// UTF-8 character and no escape sequence is left open and keeps the unfinished rest for
// the next run: libvterm loses the first part of a character or string sequence that is
// split across two writes, and a read of a pseudo terminal ends wherever the kernel's
// buffer happened to end. It also drops application strings (APC, PM, SOS, such as a
// kitty graphics query), which libvterm would otherwise print as text.
class EscapeBoundary {
public:
    // An unfinished unit longer than this is passed on as it is, so a stream that never
    // closes its sequence cannot grow the held bytes without bound.
    static constexpr std::size_t holdLimit = 64 * 1024;

    // The bytes up to the last boundary: the held bytes of earlier runs followed by a
    // prefix of `incoming`. The view stays valid until the next call.
    std::string_view complete(std::string_view incoming);

    // Forgets held bytes and the lexer's position (the next run starts a fresh stream).
    void reset();

    std::size_t heldBytes() const { return held.size(); }

private:
    enum class State { ground, utf8, escape, escapeIntermediate, controlSequence, string, stringEscape };

    void step(unsigned char byte);
    void startUnit(unsigned char byte);
    std::string_view withoutDropped(std::string_view bytes);

    State state = State::ground;
    int continuationBytes = 0;
    bool passingThrough = false;
    // Inside an application string: its bytes are dropped as they come, never held.
    bool dropping = false;
    std::string held;
    std::string joined;
    std::string kept;
    std::vector<std::pair<std::size_t, std::size_t>> dropped;
};

} // namespace vantle
