/*
 * Turns the node's listening address and port into one JSON object and back; reading falls back to
 * a default RunFile on a missing, malformed or wrongly typed document, so callers get no error to
 * handle.
 */
#include "VantleNodeKit/CommandLine/RunFile.h"

#include "Platform/FileContents.h"
#include "Platform/JSONText.h"

#include <algorithm>

namespace vantle {

namespace {

// One wrong entry rejects the whole document: a port of 1.5 or "80" discards a good address too.
// An empty object passes and leaves the defaults.
bool decodes(const nlohmann::json& document) {
    return document.is_object() && std::ranges::all_of(document.items(), [](const auto& entry) {
               return entry.key() == "address" ? entry.value().is_string()
                                               : entry.value().is_number_integer();
           });
}

} // namespace

std::string RunFile::encode(std::string_view address, std::uint16_t port) {
    return JSONText::write({{"address", address}, {"port", port}});
}

RunFile RunFile::read(const std::filesystem::path& dataDirectory) {
    const auto bytes = FileContents::read(dataDirectory / name);
    if (!bytes)
        return {};
    const auto document = JSONText::parse(*bytes);
    if (!document || !decodes(*document))
        return {};
    RunFile recorded;
    if (const auto address = document->find("address"); address != document->end())
        recorded.address = address->get<std::string>();
    // The value is not checked against the port range here: 70000 or -1 is returned as recorded,
    // so the caller has to judge it.
    const auto port = document->find("port");
    // Beyond the signed range it is no port either; kept out of the conversion.
    if (port != document->end() &&
        !(port->is_number_unsigned() && port->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        recorded.port = port->get<std::int64_t>();
    return recorded;
}

} // namespace vantle
