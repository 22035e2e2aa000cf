/*
 * Runs a byte-level state machine over a stream that arrives in pieces. Each call walks the new
 * bytes, noting where the open unit began and which ranges to drop, then cuts before an unfinished
 * unit, holds the tail and removes the ranges. The lexer state, continuation count and flags carry
 * over between calls, so the pieces must come in stream order; offsets count only within one call.
 */
#include "Platform/EscapeBoundary.h"

#include "Platform/ControlBytes.h"

namespace vantle {

namespace {

bool isContinuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}
bool isControl(unsigned char byte) {
    return byte < 0x20;
}
bool startsString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}
bool startsApplicationString(unsigned char byte) {
    return byte == '_' || byte == '^' || byte == 'X';
}

} // namespace

std::string_view EscapeBoundary::complete(std::string_view incoming) {
    std::string_view all = incoming;
    std::size_t scanFrom = 0;
    if (!held.empty()) {
        joined.assign(held);
        joined.append(incoming);
        // The result may be a view of this buffer, so it is kept apart from the held bytes, which
        // are rewritten before returning.
        all = joined;
        // The held bytes have already moved the state machine; stepping through them again would
        // count them twice.
        scanFrom = held.size();
        held.clear();
    }
    dropped.clear();
    // Held bytes always begin where the open unit began.
    std::size_t openAt = 0;
    // An application string still open from the last call is dropped from the first byte of this
    // one.
    std::size_t dropFrom = 0;
    for (std::size_t index = scanFrom; index < all.size(); ++index) {
        const auto byte = static_cast<unsigned char>(all[index]);
        if (state == State::stringEscape && byte != '\\') {
            // An escape inside a string ends the string and begins a sequence of its own.
            if (dropping) {
                dropped.emplace_back(dropFrom, index - 1);
                dropping = false;
            }
            // The new unit began at the escape one byte back. At index 0 that escape has already
            // been passed on, so the unit can only start here.
            openAt = index == 0 ? 0 : index - 1;
            passingThrough = false;
            state = State::escape;
            step(byte);
            continue;
        }
        // A byte that cannot continue the open unit ends it and is then read as the start of a new
        // one. Escapes within a string are left to the string states, since they may begin its
        // terminator.
        const bool interrupted = (state == State::utf8 && !isContinuation(byte)) ||
                                 (state != State::ground && state != State::string && byte == control::escape);
        if (interrupted) {
            state = State::ground;
        }
        if (state == State::ground) {
            openAt = index;
            passingThrough = false;
        }
        // The introducer byte moves the state on, so the earlier state is needed to tell an
        // underscore after an escape from one in plain text.
        const State before = state;
        step(byte);
        if (before == State::escape && startsApplicationString(byte)) {
            dropping = true;
            dropFrom = openAt;
        }
        if (dropping && state == State::ground) {
            // The range takes in the terminator: in "ab", escape, "_x", escape, "\" it is 2 to 7,
            // leaving "ab".
            dropped.emplace_back(dropFrom, index + 1);
            dropping = false;
        }
    }
    // For "a" followed by the first two bytes of a three-byte character, the cut is 1 and two
    // bytes are held.
    std::size_t cut = state == State::ground ? all.size() : openAt;
    if (dropping) {
        // A trailing escape may still turn out to be the string's terminator or the start
        // of a sequence, so it is held; the rest of the string is gone.
        cut = state == State::stringEscape ? all.size() - 1 : all.size();
        dropped.emplace_back(dropFrom, cut);
    } else if (cut < all.size() && (passingThrough || all.size() - cut > holdLimit)) {
        // Once a unit has outgrown the limit, its later pieces pass straight through too; the flag
        // clears when the next unit begins.
        passingThrough = true;
        cut = all.size();
    }
    held.assign(all.substr(cut));
    return withoutDropped(all.substr(0, cut));
}

std::string_view EscapeBoundary::withoutDropped(std::string_view bytes) {
    if (dropped.empty()) {
        return bytes;
    }
    kept.clear();
    std::size_t from = 0;
    for (const auto& [start, end] : dropped) {
        // Ranges must be in rising order and not overlap, or this unsigned subtraction would wrap.
        kept.append(bytes.substr(from, start - from));
        from = end;
    }
    kept.append(bytes.substr(from));
    return kept;
}

void EscapeBoundary::reset() {
    state = State::ground;
    continuationBytes = 0;
    passingThrough = false;
    dropping = false;
    held.clear();
}

void EscapeBoundary::step(unsigned char byte) {
    switch (state) {
    case State::ground:
        startUnit(byte);
        break;
    case State::utf8:
        // No check for a continuation byte is needed, because the caller returns to ground before
        // stepping any other byte.
        if (--continuationBytes == 0) {
            state = State::ground;
        }
        break;
    case State::escape:
        if (byte == '[') {
            state = State::controlSequence;
        } else if (startsString(byte)) {
            state = State::string;
        } else if (byte >= 0x20 && byte <= 0x2F) {
            state = State::escapeIntermediate;
        } else if (control::abortsSequence(byte) || !isControl(byte)) {
            state = State::ground;
        }
        break;
    case State::escapeIntermediate:
        if (control::abortsSequence(byte) || (!isControl(byte) && !(byte >= 0x20 && byte <= 0x2F))) {
            state = State::ground;
        }
        break;
    case State::controlSequence:
        // Parameters such as "31" lie below 0x40 and keep the sequence open; the "m" of a colour
        // sequence (0x6D) closes it.
        if (control::abortsSequence(byte) || (byte >= 0x40 && byte <= 0x7E)) {
            state = State::ground;
        }
        break;
    case State::string:
        if (byte == control::bell || control::abortsSequence(byte)) {
            state = State::ground;
        } else if (byte == control::escape) {
            state = State::stringEscape;
        }
        break;
    case State::stringEscape:
        // Only a backslash is stepped in this state, so the string is complete.
        state = State::ground;
        break;
    }
}

void EscapeBoundary::startUnit(unsigned char byte) {
    if (byte == control::escape) {
        state = State::escape;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        state = State::utf8;
        continuationBytes = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        state = State::utf8;
        continuationBytes = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        state = State::utf8;
        continuationBytes = 3;
    }
}

} // namespace vantle
