/*
 * Joins pieces into one line until a newline or an empty piece ends it.
 */
#include "Platform/StandardStream.h"

namespace vantle {

std::string StandardStream::readLine() const {
    std::string line;
    while (!line.ends_with('\n')) {
        const std::string piece = readPiece();
        if (piece.empty())
            break;
        line += piece;
    }
    if (line.ends_with('\n'))
        line.pop_back();
    // Also strips a CR that ends the input without an LF.
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

} // namespace vantle
