/*
 * Reads the start command by hand so that a missing scope, which the field list would reject,
 * falls back to local.
 */
#include "Wire/NetCommand.h"

namespace vantle {

NetCommand::StartControl NetCommand::StartControl::wireDecode(const nlohmann::json& json) {
    WireCoding::requireObject(json);
    StartControl command;
    // A scope that is not a string, such as 5, still fails the decode.
    if (WireCoding::optional<std::string>(json, "scope") == "internet")
        command.scope = WireNet::Scope::internet;
    command.url = WireCoding::optional<std::string>(json, "url");
    return command;
}

} // namespace vantle
