/*
 * Checks how the arguments of install become the arguments of run that are stored for the login
 * start. The result has a fixed order, port, listen address, web folder, then roots, whatever
 * order the user typed. Folders are made absolute against the folder passed in.
 */
#include "Support/PerSystem.h"
#include "VantleNodeKit/CommandLine/InstallCommand.h"

#include <gtest/gtest.h>

namespace vantle::InstallCommandTests {

using Arguments = InstallCommand::Arguments;
using test::PerSystem;

TEST(InstallCommand, TheLoginStartCarriesThePortTheAddressAndAbsoluteFolders) {
    // The port is written even when not given, the log and env options are dropped, a root without
    // a value is left out, and the first web folder wins. What counts as absolute depends on the
    // system: "/srv/work" is kept on Linux but appended to the folder on Windows, and "D:\\work"
    // the other way round. A separator is added only if the folder lacks one.
    const std::tuple<Arguments, std::uint16_t, std::string, PerSystem<Arguments>> cases[] = {
        {{"install"}, 7780, "/home/a/app/", {{"run", "--port", "7780"}, {"run", "--port", "7780"}}},
        {{"install", "--port", "7790", "--listen", "0.0.0.0"},
         7790,
         "/home/a/app/",
         {{"run", "--port", "7790", "--listen", "0.0.0.0"},
          {"run", "--port", "7790", "--listen", "0.0.0.0"}}},
        {{"install", "--root", "/srv/work", "--web", "web", "--root", "share", "--log"},
         7780,
         "/home/a/app/",
         {{"run", "--port", "7780", "--web", "/home/a/app/web", "--root", "/srv/work", "--root",
           "/home/a/app/share"},
          {"run", "--port", "7780", "--web", "/home/a/app/web", "--root", "/home/a/app//srv/work", "--root",
           "/home/a/app/share"}}},
        {{"install", "--web", "web", "--root", "D:\\work", "--root", "share"},
         7780,
         "C:\\app",
         {{"run", "--port", "7780", "--web", "C:\\app/web", "--root", "C:\\app/D:\\work", "--root",
           "C:\\app/share"},
          {"run", "--port", "7780", "--web", "C:\\app\\web", "--root", "D:\\work", "--root",
           "C:\\app\\share"}}},
        {{"install", "--log", "--env", "VANTLE_NODE_DIR=/d", "--root"},
         7780,
         "/home/a/app/",
         {{"run", "--port", "7780"}, {"run", "--port", "7780"}}},
        {{"install", "--web", "/w", "--web", "other"},
         7780,
         "/home/a/app/",
         {{"run", "--port", "7780", "--web", "/w"}, {"run", "--port", "7780", "--web", "/home/a/app//w"}}},
    };
    for (const auto& [arguments, port, folder, run] : cases)
        EXPECT_EQ(InstallCommand::runArguments(arguments, port, folder), run.here()) << arguments.back();
}

} // namespace vantle::InstallCommandTests
