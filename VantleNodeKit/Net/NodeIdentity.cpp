/*
 * Checks and chooses display names, and turns an identity into JSON text and back. validName trims
 * first and then measures and searches what is left, so line breaks at the ends are forgiven and
 * those inside are refused. encoded and decode share the keys "id" and "name"; decode does not put
 * the name through validName, so a stored name outside that rule still loads.
 */
#include "VantleNodeKit/Net/NodeIdentity.h"

#include "Platform/JSONText.h"
#include "Platform/Unicode.h"

#include <algorithm>

namespace vantle {

namespace {

// U+000A to U+000D, U+0085, U+2028 and U+2029, found by their UTF-8 bytes.
bool containsLineBreak(std::string_view text) {
    for (std::string_view encoded : {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"}) {
        if (text.find(encoded) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> NodeIdentity::validName(std::string_view text) {
    const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(text);
    const std::size_t length = Unicode::graphemeCount(trimmed);
    if (length < 1 || length > nameLimit)
        return std::nullopt;
    if (containsLineBreak(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

std::string NodeIdentity::defaultName(std::string_view computerName) {
    std::string_view name = computerName;
    // The first piece of the dotted name that is not empty; a name of dots alone stays as it is.
    for (std::size_t start = 0; start < computerName.size();) {
        // In "..pc.local" the dots at 0 and 1 only move start on, and the dot at 4 ends the piece
        // "pc". When no dot follows, find gives npos, which min turns into the end of the text, so
        // a last piece is taken whole.
        const std::size_t dot = std::min(computerName.find('.', start), computerName.size());
        if (dot > start) {
            name = computerName.substr(start, dot - start);
            break;
        }
        start = dot + 1;
    }
    // Empty only for an empty computer name.
    return name.empty() ? std::string("이 기기") : std::string(name);
}

std::string NodeIdentity::encoded() const {
    return JSONText::write(nlohmann::json{{"id", id.upper()}, {"name", name}});
}

std::optional<NodeIdentity> NodeIdentity::decode(std::string_view text) {
    const auto document = JSONText::parse(text);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto id = document->find("id");
    const auto name = document->find("name");
    if (id == document->end() || name == document->end() || !id->is_string() || !name->is_string())
        return std::nullopt;
    const auto uuid = UUID::parse(id->get<std::string>());
    if (!uuid)
        return std::nullopt;
    return NodeIdentity{*uuid, name->get<std::string>()};
}

} // namespace vantle
