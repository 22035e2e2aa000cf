/*
 * Checks which texts are read as a relay certificate, a Base64url JSON payload and a signature
 * joined by one dot, and which give nothing. A helper builds certificates from plain JSON, so that
 * each case differs from a valid one in a single respect.
 */
#include "Platform/Base64.h"
#include "VantleNodeKit/Net/RelayCertificate.h"

#include <gtest/gtest.h>

namespace vantle::RelayCertificateTests {

namespace {

// Only the payload is encoded; the signature is appended as given, so a case can make it empty or
// very long.
std::string certificate(std::string_view payload, std::string_view signature = "c2ln") {
    return Base64::encodeURL(payload) + "." + std::string(signature);
}

} // namespace

TEST(RelayCertificate, ReadsThePayloadOfACertificate) {
    using Payload = RelayCertificate::Payload;
    const std::string full = certificate(R"({"typ":"node","key":"~?>~?>~","sub":"s","node":"n","x":1})");
    ASSERT_NE(full.find_first_of("-_"), std::string::npos); // characters standard base64 spells "+" and "/"
    // The unknown member "x" is ignored. The cases below show that an empty signature is still
    // read and that a null "sub" counts as absent.
    EXPECT_EQ(RelayCertificate::payload(full), (Payload{"node", "~?>~?>~", "s", "n"}));
    EXPECT_EQ(RelayCertificate::payload(certificate(R"({"typ":"node","key":"k"})", "")),
              (Payload{"node", "k", std::nullopt, std::nullopt}));
    EXPECT_EQ(RelayCertificate::payload(certificate(R"({"typ":"node","key":"k","sub":null})")),
              (Payload{"node", "k", std::nullopt, std::nullopt}));
}

TEST(RelayCertificate, RefusesWhatIsNotACertificate) {
    const std::string valid = certificate(R"({"typ":"node","key":"k"})");
    // In order: a second dot, no dot, too long, a missing key, members of the wrong type, JSON
    // that is no object, no JSON, characters outside unpadded Base64url, and nothing at all.
    const std::string cases[] = {
        valid + ".more",
        Base64::encodeURL(R"({"typ":"node","key":"k"})"),
        certificate(R"({"typ":"node","key":"k"})", std::string(4096, 's')),
        certificate(R"({"typ":"node"})"),
        certificate(R"({"typ":"node","key":7})"),
        certificate(R"({"typ":"node","key":"k","node":false})"),
        certificate("[1]"),
        certificate("not json"),
        "e30*.sig",
        "e30=.sig",
        "",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(RelayCertificate::payload(text), std::nullopt) << text.substr(0, 80);
    }
    // The filler lengthens the signature, leaving the payload valid, so length alone decides:
    // exactly the maximum is read and one more character is refused.
    const std::string atTheLimit = valid + std::string(RelayCertificate::maximumLength - valid.size(), 's');
    EXPECT_TRUE(RelayCertificate::payload(atTheLimit));
    EXPECT_FALSE(RelayCertificate::payload(atTheLimit + "s"));
}

} // namespace vantle::RelayCertificateTests
