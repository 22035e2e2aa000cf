#pragma once

#include "Platform/UTF8Path.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vantle::test {

// A fresh folder for one test, removed with everything in it when the test ends.
class TemporaryFolder {
public:
    // A name no other test takes; only its owner may enter it (on Windows, as the user's temporary
    // folder's access list lets in no one else).
    TemporaryFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            folder = std::filesystem::temp_directory_path() / ("vantle-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(folder)) {
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace);
                return;
            }
        }
        throw std::runtime_error("no temporary folder could be made");
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / pathFromUTF8(name); }

private:
    std::filesystem::path folder;
};

// In bulk, not a character at a time: tests read files of tens of MiB, under sanitizers that check each
// access.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return std::move(bytes).str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace vantle::test
