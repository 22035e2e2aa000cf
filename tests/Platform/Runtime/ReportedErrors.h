/*
 * Gathers unhandled-error reports for a test to inspect: construction installs a sink and
 * destruction removes it. The list and its mutex are static, so instances share them and only one
 * should live at a time.
 */
#pragma once

#include "Platform/UnhandledError.h"

#include <mutex>
#include <string>
#include <vector>

namespace vantle {

// Collects what the runtime reports as unhandled while it lives.
class ReportedErrors {
public:
    ReportedErrors() { UnhandledError::setSink(record); }
    ~ReportedErrors() {
        // Detached before clearing, so later reports are not added to the emptied list.
        UnhandledError::setSink(nullptr);
        std::lock_guard lock(mutex());
        messages().clear();
    }

    std::vector<std::string> all() const {
        std::lock_guard lock(mutex());
        return messages();
    }

private:
    static void record(std::string_view message) {
        std::lock_guard lock(mutex());
        messages().emplace_back(message);
    }
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> instance;
        return instance;
    }
};

} // namespace vantle
