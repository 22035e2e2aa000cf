/*
 * Guards one terminal engine with a single mutex, so one thread can feed it output while others
 * resize it or read its rows. Bytes fed in update the engine's screen, and its answers to the
 * program come back through `answer` to the callback.
 */
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"

#include <algorithm>

namespace vantle {

HeadlessScreen::HeadlessScreen(int cols, int rows)
    : engine(TerminalSize{cols, rows}, scrollbackLines, [this](std::string_view bytes) { answer(bytes); }) {}

// Once this returns, no call of the earlier callback is still running, since `feed` and `restart`
// hold the same lock while answers go out.
void HeadlessScreen::setReply(Reply callback) {
    std::lock_guard guard(lock);
    reply = std::move(callback);
}

void HeadlessScreen::feed(std::string_view bytes) {
    std::lock_guard guard(lock);
    engine.feed(bytes);
}

void HeadlessScreen::restart(std::string_view recent) {
    std::lock_guard guard(lock);
    engine.restart();
    engine.feed(recent);
}

void HeadlessScreen::resize(int cols, int rows) {
    std::lock_guard guard(lock);
    engine.resize(TerminalSize{cols, rows});
}

TerminalSize HeadlessScreen::size() const {
    std::lock_guard guard(lock);
    return engine.size();
}

std::vector<std::string> HeadlessScreen::lines() const {
    std::lock_guard guard(lock);
    const int rows = engine.size().rows;
    std::vector<std::string> texts;
    texts.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        std::string text = engine.row(row);
        std::replace(text.begin(), text.end(), '\0', ' ');
        // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes;
        // "ab  " is cut from index 2.
        text.erase(text.find_last_not_of(' ') + 1);
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> HeadlessScreen::environment() {
    return TerminalEngine::environment("xterm-256color", true);
}

// Runs inside `feed`, with the lock already held.
void HeadlessScreen::answer(std::string_view bytes) {
    if (reply) {
        reply(bytes);
    }
}

} // namespace vantle
