/*
 * Keeps the node's admin secret in a file and checks presented secrets against an expected one.
 * loadOrCreate reuses a stored secret, so clients that read it earlier still match after a
 * restart.
 */
#include "VantleNodeKit/Node/AdminSecret.h"

#include "Platform/ConstantTime.h"
#include "Platform/Digest.h"
#include "Platform/FileContents.h"
#include "Platform/Folder.h"
#include "Platform/Random.h"
#include "Platform/SecretFile.h"
#include "Platform/Try.h"
#include "Platform/Unicode.h"

namespace vantle {

std::expected<std::string, SystemError> AdminSecret::loadOrCreate(const std::filesystem::path& dataFolder) {
    // Only the length is checked, not that the characters are hex digits. A file cut short is
    // replaced by a new secret.
    if (auto stored = load(dataFolder); stored && Unicode::graphemeCount(*stored) == 64)
        return *stored;
    VANTLE_TRY(Folder::create(dataFolder, FileAccess::ownerOnly));
    std::string secret = Random::secretHex();
    SecretFile::write(secret, dataFolder / fileName);
    return secret;
}

std::optional<std::string> AdminSecret::load(const std::filesystem::path& dataFolder) {
    const auto text = FileContents::read(dataFolder / fileName);
    if (!text)
        return std::nullopt;
    return std::string(Unicode::trimWhitespaceAndLineBreaks(*text));
}

bool AdminSecret::matches(std::string_view presented, std::string_view expected) {
    // Both digests have the same length, so a presented text that is too short or too long goes
    // through the same comparison.
    return ConstantTime::equal(Digest::sha256Hex(presented), Digest::sha256Hex(expected));
}

} // namespace vantle
