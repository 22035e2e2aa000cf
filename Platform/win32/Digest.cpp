#include "Platform/Digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

namespace vantle {

namespace {

// The algorithm's provider is opened once and kept for the life of the process: opening it is the
// costly step, and one handle serves every thread.
BCRYPT_ALG_HANDLE providerOf(const wchar_t* algorithm) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0)))
        throw std::runtime_error("the system's digest provider could not be opened");
    return provider;
}

void digestInto(BCRYPT_ALG_HANDLE provider, std::string_view bytes, std::uint8_t* digest, ULONG size) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("the system's digest could not be started");
    // BCryptHashData takes at most a ULONG of bytes at once.
    bool hashed = true;
    do {
        const auto part = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        hashed = BCRYPT_SUCCESS(
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), part, 0));
        bytes.remove_prefix(part);
    } while (hashed && !bytes.empty());
    hashed = hashed && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, size, 0));
    BCryptDestroyHash(hash);
    if (!hashed)
        throw std::runtime_error("the system's digest failed");
}

} // namespace

std::array<std::uint8_t, 32> Digest::sha256(std::string_view bytes) {
    static const BCRYPT_ALG_HANDLE provider = providerOf(BCRYPT_SHA256_ALGORITHM);
    std::array<std::uint8_t, 32> digest{};
    digestInto(provider, bytes, digest.data(), digest.size());
    return digest;
}

std::array<std::uint8_t, 20> Digest::sha1(std::string_view bytes) {
    static const BCRYPT_ALG_HANDLE provider = providerOf(BCRYPT_SHA1_ALGORITHM);
    std::array<std::uint8_t, 20> digest{};
    digestInto(provider, bytes, digest.data(), digest.size());
    return digest;
}

} // namespace vantle
