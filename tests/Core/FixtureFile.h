/*
 * Reads recorded text files for the tests, whole or split into rows, by a path relative to the
 * fixtures folder.
 */
#pragma once

#include "Support/TestsPath.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantle {

// Small recorded files under tests/fixtures/core/.
struct FixtureFile {
    static std::string text(const std::string& relativePath) {
        const std::string path = test::testsPath("fixtures/core/") + relativePath;
        // Binary mode keeps line endings as recorded on every system.
        std::ifstream file(path, std::ios::binary);
        // Throwing names the path, where an empty text could pass for a recorded one.
        if (!file)
            throw std::runtime_error("missing fixture " + path);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // A captured screen, one string per row.
    static std::vector<std::string> rows(const std::string& relativePath) {
        std::vector<std::string> result;
        std::istringstream lines(text(relativePath));
        // Blank rows are kept, and a final newline adds no extra row.
        for (std::string row; std::getline(lines, row);)
            result.push_back(row);
        return result;
    }
};

} // namespace vantle
