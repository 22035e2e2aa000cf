/*
 * Unpacks the part of a relay certificate before the dot: base64url to bytes, bytes to JSON, JSON
 * to a Payload, giving nothing as soon as a step fails.
 */
#include "VantleNodeKit/Net/RelayCertificate.h"

#include "Platform/Base64.h"
#include "Platform/JSONText.h"

#include <algorithm>

namespace vantle {

namespace {

// A missing key and a null both give nothing and leave `valid` alone. Another type clears it, and
// it is never set back, so one flag can serve several calls.
std::optional<std::string> optionalText(const nlohmann::json& document, const char* key, bool& valid) {
    const auto found = document.find(key);
    if (found == document.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

std::optional<RelayCertificate::Payload> RelayCertificate::payload(std::string_view certificate) {
    if (std::count(certificate.begin(), certificate.end(), '.') != 1 || certificate.size() > maximumLength)
        return std::nullopt;
    std::string encoded(certificate.substr(0, certificate.find('.')));
    std::replace(encoded.begin(), encoded.end(), '-', '+');
    std::replace(encoded.begin(), encoded.end(), '_', '/');
    // Pads to a multiple of four: 43 characters get one "=", while for 44 the outer remainder
    // turns 4 into 0.
    encoded.append((4 - encoded.size() % 4) % 4, '=');
    const auto bytes = Base64::decode(encoded);
    if (!bytes)
        return std::nullopt;
    const auto document = JSONText::parse(*bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    bool valid = true;
    const auto typ = optionalText(*document, "typ", valid);
    const auto key = optionalText(*document, "key", valid);
    Payload decoded{typ.value_or(""), key.value_or(""), optionalText(*document, "sub", valid),
                    optionalText(*document, "node", valid)};
    // Tested only after all four reads, since each can clear `valid`.
    if (!valid || !typ || !key)
        return std::nullopt;
    return decoded;
}

} // namespace vantle
