#pragma once

#include "Platform/UUID.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Who this node is to devices and to the other machines of a device network: a permanent id and a
// display name, stored in node.json as {"id": upper-case UUID, "name": text}.
struct NodeIdentity {
    UUID id;
    std::string name;

    static constexpr std::size_t nameLimit = 40;

    // The name trimmed of white space and line breaks, when 1 to 40 characters remain and none is a
    // line break; the one rule for every rename.
    static std::optional<std::string> validName(std::string_view text);
    // What a rename that breaks the rule is told.
    static constexpr std::string_view invalidName = "이름은 1~40자로 적어 주세요.";
    // The name of a new node: the computer's name up to its first dot, or "이 기기".
    static std::string defaultName(std::string_view computerName);

    std::string encoded() const;
    // Nothing unless the text is an object with a UUID "id" and a text "name"; other keys are ignored.
    static std::optional<NodeIdentity> decode(std::string_view text);

    friend bool operator==(const NodeIdentity&, const NodeIdentity&) = default;
};

} // namespace vantle
