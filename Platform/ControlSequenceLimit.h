#pragma once

#include <string>
#include <string_view>

namespace vantle {

// Keeps the first sixteen parameters of each control sequence in a program's output and drops the rest:
// libvterm keeps sixteen, and writes any further ones past the end of its array, which a program
// printing `ESC [` and seventeen semicolons would use to overwrite the terminal's memory. The
// sequence's intermediate and final bytes stay. Works on a stream cut anywhere.
class ControlSequenceLimit {
public:
    static constexpr int maxParameters = 16;

    // `bytes` without the parameters past the limit; the view stays valid until the next call.
    std::string_view apply(std::string_view bytes);
    void reset();

private:
    enum class State { ground, escape, parameters };

    // Whether the byte goes on.
    bool step(unsigned char byte);

    State state = State::ground;
    int separators = 0;
    std::string kept;
};

} // namespace vantle
