/*
 * Prepares a session start in two separate parts: make builds the command line and environment,
 * and settingsJSON builds the hook settings. They meet in the token: make puts its value in the
 * environment, while the settings refer to it by variable name only. The route id in both URLs
 * tells the receiver which session a post belongs to.
 */
#include "Core/LaunchConfig.h"

#include "Core/ClaudeCode.h"
#include "Platform/JSONText.h"

namespace vantle {

namespace {

// Posts the status-line report that claude pipes in to the node within a second, and prints an
// empty status line whatever happens.
constexpr std::string_view statusLineCommandStart =
    "curl -s --max-time 1 -X POST -H \"X-Vantle-Token: $VANTLE_TOKEN\" "
    "-H \"Content-Type: application/json\" --data-binary @- ";
constexpr std::string_view statusLineCommandEnd = " >/dev/null 2>&1; echo";

nlohmann::json hookEntry(std::string_view event, const std::string& url) {
    // A permission request waits for a person, so it gets 600 seconds where other events get 5.
    const int timeout = event == "PermissionRequest" ? LaunchConfig::permissionTimeoutSeconds
                                                     : LaunchConfig::eventTimeoutSeconds;
    nlohmann::json hook{
        {"type", "http"},
        {"url", url},
        {"timeout", timeout},
        {"headers", {{ClaudeCode::tokenHeader, "$" + std::string(ClaudeCode::tokenVariable)}}},
        {"allowedEnvVars", nlohmann::json::array({ClaudeCode::tokenVariable})}};
    // The arrays are spelled out because nlohmann may read a one-element brace list as a copy of
    // that element instead of an array.
    return nlohmann::json::array({{{"hooks", nlohmann::json::array({hook})}}});
}

} // namespace

const std::set<std::string, std::less<>>& LaunchConfig::parentSessionVariables() {
    static const std::set<std::string, std::less<>> names{
        "CLAUDECODE",
        "CLAUDE_CODE_ENTRYPOINT",
        "CLAUDE_CODE_EXECPATH",
        "CLAUDE_CODE_SESSION_ID",
        "CLAUDE_CODE_CHILD_SESSION",
        "CLAUDE_CODE_SESSION_ATTENDED",
        "CLAUDE_CODE_MESSAGING_SOCKET",
        "CLAUDE_CODE_MESSAGING_TOKEN",
    };
    return names;
}

LaunchConfig LaunchConfig::make(std::string executable, const UUID& sessionID, Mode mode,
                                std::string settingsPath, std::string token,
                                const std::map<std::string, std::string>& parentEnvironment,
                                const SessionDefaults& defaults) {
    LaunchConfig launch;
    launch.executable = std::move(executable);
    // Both modes pass the same id; only the flag decides whether it names a session to continue or
    // one to create.
    launch.arguments = {mode == Mode::resume ? "--resume" : "--session-id", sessionID.lower(), "--settings",
                        std::move(settingsPath)};
    for (std::string& argument : defaults.arguments())
        launch.arguments.push_back(std::move(argument));
    for (const auto& [name, value] : parentEnvironment)
        if (!parentSessionVariables().contains(name))
            launch.environment.emplace(name, value);
    // Assigned by index rather than emplace, so a token inherited from the parent environment is
    // overwritten; emplace would keep the old one.
    launch.environment[std::string(ClaudeCode::tokenVariable)] = std::move(token);
    return launch;
}

std::string LaunchConfig::settingsJSON(int port, const UUID& routeID, std::string_view host) {
    const std::string base = "http://" + std::string(host) + ":" + std::to_string(port);
    const std::string hookURL = base + "/hook/" + routeID.lower();
    nlohmann::json hooks = nlohmann::json::object();
    for (std::string_view event : hookEvents)
        hooks[std::string(event)] = hookEntry(event, hookURL);
    // The status line is a shell command, so it posts through curl, and the shell fills in the
    // token variable when the command runs.
    const std::string statusLine = std::string(statusLineCommandStart) + base + "/statusline/" +
                                   routeID.lower() + std::string(statusLineCommandEnd);
    return JSONText::write(
        {{"hooks", std::move(hooks)}, {"statusLine", {{"type", "command"}, {"command", statusLine}}}});
}

} // namespace vantle
