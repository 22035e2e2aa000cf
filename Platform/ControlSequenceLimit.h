#pragma once

#include <string>
#include <string_view>

namespace vantle {

// Keeps the first sixteen parameters of each control sequence in a program's output and drops the rest:
// libvterm keeps sixteen and writes any further ones past the end of its array, which a program printing
// `ESC [` and seventeen semicolons would use to overwrite the terminal's memory. libvterm also lets bytes
// it ignores stand between the escape and the bracket, so every bracket is taken for the start of a
// sequence: a run of separators that long never comes in text. Works on a stream cut anywhere.
class ControlSequenceLimit {
public:
    static constexpr int maxParameters = 16;

    // `bytes` without the parameters past the limit; the view stays valid until the next call.
    std::string_view apply(std::string_view bytes);
    void reset();

private:
    // Whether the byte goes on.
    bool step(unsigned char byte);

    bool inSequence = false;
    int separators = 0;
    std::string kept;
};

} // namespace vantle
