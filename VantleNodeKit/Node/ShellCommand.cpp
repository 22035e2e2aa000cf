#include "VantleNodeKit/Node/ShellCommand.h"

#include "Core/LaunchConfig.h"
#include "Platform/UserFolders.h"

namespace vantle {

std::string ShellCommand::home(const std::map<std::string, std::string>& environment) {
    return UserFolders::home(environment);
}

std::map<std::string, std::string> ShellCommand::environment(std::map<std::string, std::string> environment) {
    std::erase_if(environment, [](const auto& entry) {
        return entry.first == "VANTLE_TOKEN" || LaunchConfig::parentSessionVariables().contains(entry.first);
    });
    return environment;
}

} // namespace vantle
