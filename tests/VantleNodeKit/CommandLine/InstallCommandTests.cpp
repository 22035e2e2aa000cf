#include "VantleNodeKit/CommandLine/InstallCommand.h"

#include <gtest/gtest.h>

namespace vantle {

using Arguments = InstallCommand::Arguments;

TEST(InstallCommand, TheLoginStartCarriesThePortTheAddressAndAbsoluteFolders) {
    const std::tuple<Arguments, std::uint16_t, Arguments> cases[] = {
        {{"install"}, 7780, {"run", "--port", "7780"}},
        {{"install", "--port", "7790", "--listen", "0.0.0.0"},
         7790,
         {"run", "--port", "7790", "--listen", "0.0.0.0"}},
        {{"install", "--root", "/srv/work", "--web", "web", "--root", "share", "--log"},
         7780,
         {"run", "--port", "7780", "--web", "/home/a/app/web", "--root", "/srv/work", "--root",
          "/home/a/app/share"}},
        {{"install", "--log", "--env", "VANTLE_NODE_DIR=/d", "--root"}, 7780, {"run", "--port", "7780"}},
        {{"install", "--web", "/w", "--web", "other"}, 7780, {"run", "--port", "7780", "--web", "/w"}},
    };
    for (const auto& [arguments, port, run] : cases)
        EXPECT_EQ(InstallCommand::runArguments(arguments, port, "/home/a/app/"), run) << arguments.back();
}

} // namespace vantle
