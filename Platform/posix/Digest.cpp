#include "Platform/Digest.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace vantle {

namespace {

// By default OpenSSL frees every thread's state from an atexit handler, racing with connection threads
// that are still ending and free their own: the process could end in a double free. Its memory goes
// with the process anyway, so the handler is never installed.
void startOpenSSL() {
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)started;
}

} // namespace

std::array<std::uint8_t, 32> Digest::sha256(std::string_view bytes) {
    startOpenSSL();
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::array<std::uint8_t, 20> Digest::sha1(std::string_view bytes) {
    startOpenSSL();
    std::array<std::uint8_t, 20> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

} // namespace vantle
