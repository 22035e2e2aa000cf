/*
 * Checks the two conversions between a control URL and a listen address. One takes the port to
 * listen on from a URL, the other builds the URL by which this machine reaches its own listener,
 * and both give nullopt for input they cannot use.
 */
#include "VantleNodeKit/Net/ControlAddress.h"

#include <gtest/gtest.h>

namespace vantle::ControlAddressTests {

TEST(ControlAddress, ListenAddressOfAControlURL) {
    // The host must be present but is dropped from the result. A missing or empty port becomes the
    // scheme's default, 443 or 80, and 65536 is one too many.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"https://control.example.com", ":443"},
        {"http://control.example.com", ":80"},
        {"http://control.example.com:8443", ":8443"},
        {"HTTPS://Control.Example.com/path?q#f", ":443"},
        {"http://user:pw@10.0.0.2:9000/", ":9000"},
        {"http://[fd7a::1]:8080", ":8080"},
        {"http://host:", ":80"},
        {"auto", std::nullopt},
        {"public", std::nullopt},
        {"http://", std::nullopt},
        {"http://:8443", std::nullopt},
        {"ftp://control.example.com", std::nullopt},
        {"control.example.com:8443", std::nullopt},
        {"http://host:port", std::nullopt},
        {"http://host:65536", std::nullopt},
        {"http://a b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, listen] : cases) {
        EXPECT_EQ(ControlAddress::listen(url), listen) << url;
    }
}

TEST(ControlAddress, OwnURLOfAListenAddress) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {":8443", "http://127.0.0.1:8443"},
        {"0.0.0.0:8443", "http://127.0.0.1:8443"},
        {"[::]:8443", "http://127.0.0.1:8443"},
        {":::8443", "http://127.0.0.1:8443"},
        {"192.168.0.10:8443", "http://192.168.0.10:8443"},
        {":0", std::nullopt},
        {":", std::nullopt},
        {"8443", std::nullopt},
        {":65536", std::nullopt},
        {":+80", std::nullopt},
        {":80x", std::nullopt},
    };
    for (const auto& [listen, url] : cases) {
        EXPECT_EQ(ControlAddress::selfURL(listen), url) << listen;
    }
}

} // namespace vantle::ControlAddressTests
