/*
 * Joins the single write and a real sleep to the retry schedule.
 */
#include "Platform/AtomicFile.h"

#include <algorithm>
#include <thread>

namespace vantle {

std::chrono::milliseconds AtomicFile::pauseBefore(int attempt) {
    // Attempt 2 waits 25 ms, attempts 6 to 20 wait 125 ms each: 250 + 15 * 125 = 2,125.
    return std::chrono::milliseconds(25 * std::min(attempt - 1, 5));
}

AtomicFile::Result AtomicFile::replace(const std::filesystem::path& file, std::string_view bytes,
                                       FileAccess access) {
    return retrying([&] { return replaceOnce(file, bytes, access); },
                    [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

} // namespace vantle
