/*
 * Keeps the devices in memory and writes the whole list to the store when it changes. A code from
 * issueCode is spent in pair, which ends, like issueAppToken, in issueLocked: the token's hash
 * stays with the device and the token itself leaves in the result. authenticate hashes what it is
 * given and looks for that hash. Methods named Locked count on the caller holding the lock; load
 * calls one without it, as it runs in the constructor, before another thread can have the object.
 */
#include "VantleNodeKit/Net/Pairing.h"

#include "Platform/BrokenFile.h"
#include "Platform/ConstantTime.h"
#include "Platform/Digest.h"
#include "Platform/FileContents.h"
#include "Platform/JSONText.h"
#include "Platform/NodeLog.h"
#include "Platform/Random.h"
#include "Platform/SecretFile.h"
#include "Platform/UTF8Path.h"
#include "Platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantle {

namespace {

// 2001-01-01T00:00:00Z, the origin of the dates in devices.json.
constexpr std::chrono::seconds referenceEpoch{978'307'200};
// Counted in graphemes. A longer name is cut to this length, not refused.
constexpr std::size_t nameLimit = 60;

double referenceSeconds(Pairing::Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch() - referenceEpoch).count();
}

// The inverse of referenceSeconds: 86400 becomes 978393600 seconds after 1970, which is
// 2001-01-02. Fractions finer than the clock's tick are dropped by the cast.
Pairing::Clock::time_point fromReferenceSeconds(double seconds) {
    return Pairing::Clock::time_point(
        std::chrono::duration_cast<Pairing::Clock::duration>(std::chrono::duration<double>(seconds) + referenceEpoch));
}

std::optional<Pairing::Device> decodeDevice(const nlohmann::json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto id = entry.find("id");
    const auto name = entry.find("name");
    const auto tokenHash = entry.find("tokenHash");
    const auto pairedAt = entry.find("pairedAt");
    // The types are settled here because get throws when the value is of another type, and one bad
    // entry must not end the whole load.
    if (id == entry.end() || name == entry.end() || tokenHash == entry.end() || pairedAt == entry.end() ||
        !id->is_string() || !name->is_string() || !tokenHash->is_string() || !pairedAt->is_number())
        return std::nullopt;
    const auto uuid = UUID::parse(id->get<std::string>());
    const double seconds = pairedAt->get<double>();
    // Beyond a few thousand years the time no longer fits the clock's range.
    if (!uuid || !std::isfinite(seconds) || std::abs(seconds) > 1e11)
        return std::nullopt;
    Pairing::Device device{*uuid, name->get<std::string>(), tokenHash->get<std::string>(),
                           fromReferenceSeconds(seconds), std::nullopt};
    // A missing or null app means a device paired with a code. An app of another type fails the
    // entry, so that it does not pass for such a device.
    if (const auto app = entry.find("app"); app != entry.end() && !app->is_null()) {
        if (!app->is_string())
            return std::nullopt;
        device.app = app->get<std::string>();
    }
    return device;
}

} // namespace

Pairing::Pairing(std::optional<std::filesystem::path> store, std::function<Clock::time_point()> now)
    : storeFile(std::move(store)), now(std::move(now)) {
    load();
}

// An entry that does not decode costs that entry, not every device: the others are kept, and the file as
// it was is moved aside for the user. A file that exists but cannot be read is never written over.
void Pairing::load() {
    if (!storeFile)
        return;
    auto text = FileContents::read(*storeFile);
    if (!text) {
        // A missing file is an ordinary first start with an empty list. After another error
        // storeLocked refuses to write for as long as this object lives.
        if (text.error() != std::errc::no_such_file_or_directory) {
            storeUnreadable = true;
            NodeLog::error(utf8Text(storeFile->filename()) +
                           "을 읽지 못했어요: " + text.error().systemWords());
        }
        return;
    }
    auto decoded = decode(*text);
    if (!decoded) {
        // The list stays empty but storeUnreadable stays false, so the next change writes a new
        // file.
        BrokenFile::moveAside(*storeFile, "기기 목록이 JSON 배열이 아니에요", now());
        return;
    }
    stored = std::move(decoded->devices);
    if (decoded->skipped > 0) {
        // The move has to come before the write: storing first would replace the original, and the
        // shortened list would be what is moved aside.
        BrokenFile::moveAside(*storeFile, "읽지 못한 기기 항목 " + std::to_string(decoded->skipped) + "개", now());
        storeLocked();
    }
}

std::string Pairing::issueCode() {
    // Six digits and the closing zero take 7 bytes. The padding keeps leading zeros, so 42 becomes
    // "000042".
    char code[8];
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(Random::below(1'000'000)));
    std::lock_guard guard(lock);
    // Replacing the whole record also sets the count of wrong guesses back to 0.
    pending = PendingCode{code, now() + codeLifetime, 0};
    return code;
}

std::expected<Pairing::Issued, Pairing::Failure> Pairing::pair(std::string_view code, std::string_view deviceName) {
    std::lock_guard guard(lock);
    if (!pending)
        return std::unexpected(Failure::noCode);
    // Tested before the code is compared, so even the right code fails once 300 seconds have
    // passed. Dropping it makes the next call answer noCode.
    if (now() >= pending->expiresAt) {
        pending.reset();
        return std::unexpected(Failure::expired);
    }
    if (code != pending->code) {
        // Wrong guesses one to four leave the code in use. The fifth raises attempts to 5, no
        // longer below maxAttempts, so the code is dropped and a sixth call answers noCode.
        if (++pending->attempts < maxAttempts)
            return std::unexpected(Failure::wrongCode);
        pending.reset();
        return std::unexpected(Failure::tooManyAttempts);
    }
    // Dropped before the device is made, so one code pairs one device.
    pending.reset();
    return issueLocked(deviceName, "이름 없는 기기", std::nullopt, randomToken());
}

Pairing::Issued Pairing::issueAppToken(std::string_view name, std::string_view app) {
    std::lock_guard guard(lock);
    // Devices paired with a code have an empty app, which equals no string, so they stay. The
    // removal is not stored here: issueLocked writes it together with the new entry.
    std::erase_if(stored, [&](const Device& device) { return device.app == app; });
    return issueLocked(name, "이 PC의 Vantle Code 앱", std::string(app), randomToken());
}

Pairing::Issued Pairing::issueLocked(std::string_view name, std::string_view fallbackName,
                                     std::optional<std::string> app, std::string token) {
    Device device = newDevice(name, fallbackName, std::move(app));
    device.tokenHash = Digest::sha256Hex(token);
    // The list gets a copy because the device itself moves into the result below.
    stored.push_back(device);
    storeLocked();
    return Issued{std::move(device), std::move(token)};
}

// tokenHash is left empty for issueLocked to fill before the device is stored. A name that is
// blank after trimming takes the fallback.
Pairing::Device Pairing::newDevice(std::string_view name, std::string_view fallbackName,
                                   std::optional<std::string> app) const {
    const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(name);
    const std::string_view kept = Unicode::graphemePrefix(trimmed, nameLimit);
    return Device{UUID::random(), std::string(kept.empty() ? fallbackName : kept), "", now(), std::move(app)};
}

std::optional<Pairing::Device> Pairing::authenticate(std::string_view token) const {
    // Hashing touches no shared state, so it is done before the lock is taken.
    const std::string presented = Digest::sha256Hex(token);
    std::lock_guard guard(lock);
    for (const Device& device : stored) {
        // Returns a copy, which stays valid after the lock is released even if the device is then
        // revoked.
        if (ConstantTime::equal(device.tokenHash, presented))
            return device;
    }
    return std::nullopt;
}

std::vector<Pairing::Device> Pairing::devices() const {
    std::lock_guard guard(lock);
    return stored;
}

void Pairing::revoke(const UUID& id) {
    std::lock_guard guard(lock);
    // An unknown id removes nothing, and the list is still written.
    std::erase_if(stored, [&](const Device& device) { return device.id == id; });
    storeLocked();
}

void Pairing::storeLocked() const {
    if (!storeFile)
        return;
    // The change holds in memory for this run, while the file keeps its old content.
    if (storeUnreadable) {
        NodeLog::error(utf8Text(storeFile->filename()) + "을 읽지 못해 기기 목록을 저장하지 않았어요");
        return;
    }
    SecretFile::write(encode(stored), *storeFile);
}

std::string Pairing::randomToken() {
    return Random::token();
}

std::string Pairing::encode(const std::vector<Device>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const Device& device : devices) {
        nlohmann::json entry{{"id", device.id.upper()},
                             {"name", device.name},
                             {"tokenHash", device.tokenHash},
                             {"pairedAt", referenceSeconds(device.pairedAt)}};
        if (device.app)
            entry["app"] = *device.app;
        list.push_back(std::move(entry));
    }
    return JSONText::write(std::move(list));
}

// An empty array gives an empty result with nothing skipped, which load treats as a good file,
// unlike no result.
std::optional<Pairing::Decoded> Pairing::decode(std::string_view text) {
    const auto document = JSONText::parse(text);
    if (!document || !document->is_array())
        return std::nullopt;
    Decoded decoded;
    for (const nlohmann::json& entry : *document) {
        if (auto device = decodeDevice(entry))
            decoded.devices.push_back(std::move(*device));
        else
            ++decoded.skipped;
    }
    return decoded;
}

} // namespace vantle
