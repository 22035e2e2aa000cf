#pragma once

#include "Platform/UUID.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The devices that may use the node, and the one pairing code waiting to be used. A device pairs with
// the six-digit code shown on the PC and receives a long random token, which it presents from then on;
// only the token's SHA-256 is kept, in devices.json. Local apps get tokens without a code, one valid
// token per app. Shared by the node and the HTTP threads: every operation takes the lock.
class Pairing {
public:
    using Clock = std::chrono::system_clock;

    struct Device {
        UUID id;
        std::string name;
        // SHA-256 of the token's bytes, 64 lower-case hex digits.
        std::string tokenHash;
        Clock::time_point pairedAt;
        // The local app that owns this entry; none for a device paired with a code.
        std::optional<std::string> app;

        friend bool operator==(const Device&, const Device&) = default;
    };

    enum class Failure { noCode, expired, wrongCode, tooManyAttempts };

    struct Issued {
        Device device;
        std::string token;
    };

    static constexpr std::chrono::seconds codeLifetime{300};
    static constexpr int maxAttempts = 5;

    // What a device that has not proved itself is told, whether it reached this machine directly or
    // through another machine of the device network.
    static constexpr std::string_view notAuthenticated = "먼저 짝지은 기기로 인증해 주세요";
    static constexpr std::string_view unknownDevice =
        "등록되지 않은 기기예요. 짝짓기 코드로 다시 등록해 주세요.";
    static constexpr std::string_view filesNotPaired = "짝지은 기기만 파일을 볼 수 있어요";

    // Loads the devices from `store` when one is given; without one nothing is stored.
    explicit Pairing(std::optional<std::filesystem::path> store, std::function<Clock::time_point()> now = Clock::now);

    // A new code, replacing any code issued before.
    std::string issueCode();
    // Uses up the pending code: a fifth wrong guess drops it too.
    std::expected<Issued, Failure> pair(std::string_view code, std::string_view deviceName);
    // A token for a local app; the app's earlier token stops working.
    Issued issueAppToken(std::string_view name, std::string_view app);
    std::optional<Device> authenticate(std::string_view token) const;
    std::vector<Device> devices() const;
    void revoke(const UUID& id);

    static std::string randomToken();

    // devices.json: a compact array of {"id", "name", "tokenHash", "pairedAt", "app"?}, the time in
    // seconds since 2001-01-01 UTC.
    static std::string encode(const std::vector<Device>& devices);
    struct Decoded {
        std::vector<Device> devices;
        // Entries that did not decode and were left out.
        std::size_t skipped = 0;
    };
    // Nothing when the text is not a JSON array.
    static std::optional<Decoded> decode(std::string_view text);

private:
    struct PendingCode {
        std::string code;
        Clock::time_point expiresAt;
        int attempts = 0;
    };

    void load();
    Device newDevice(std::string_view name, std::string_view fallbackName, std::optional<std::string> app) const;
    Issued issueLocked(std::string_view name, std::string_view fallbackName, std::optional<std::string> app,
                       std::string token);
    void storeLocked() const;

    const std::optional<std::filesystem::path> storeFile;
    const std::function<Clock::time_point()> now;
    mutable std::mutex lock; // guards the fields below
    std::vector<Device> stored;
    std::optional<PendingCode> pending;
    // The file exists but could not be read: writing it would lose the devices in it.
    bool storeUnreadable = false;
};

} // namespace vantle
