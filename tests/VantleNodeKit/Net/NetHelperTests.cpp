/*
 * Runs NetHelper::locate against real files in a temporary folder to fix the order of its
 * candidates: the configured path, then VANTLE_NET_PATH, then a vantle-net beside the given
 * executable. One table holds the inputs and the expected path for each combination, and existence
 * on disk decides whether a candidate counts.
 */
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/NetHelper.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vantle::NetHelperTests {

using test::TemporaryFolder;
using test::writeFile;

TEST(NetHelper, TheFirstCandidateThatExistsWins) {
    TemporaryFolder folder;
    const std::string configured = (folder / "configured-net").string();
    const std::string variable = (folder / "variable-net").string();
    const std::string missing = (folder / "missing-net").string();
    std::filesystem::create_directories(folder / "bin");
    const std::string executable = (folder / "bin" / "vantle-node").string();
    const std::string beside = (folder / "bin" / "vantle-net").string();
    for (const std::string& file : {configured, variable, beside})
        writeFile(file, "#!/bin/sh\n");
    // The elsewhere folder is not created, so this executable path has no vantle-net beside it to
    // find.
    const std::string elsewhere = (folder / "elsewhere" / "vantle-node").string();

    struct Case {
        const char* name;
        std::optional<std::string> configured;
        std::map<std::string, std::string> environment;
        std::optional<std::string> executable;
        std::optional<std::string> found;
    };
    // Rows with missing pass a well-formed path that was not written. In the second row it is the
    // configured path, so the search moves on to variable; an empty variable is passed over in the
    // same way and beside is found.
    const Case cases[] = {
        {"configured path", configured, {{"VANTLE_NET_PATH", variable}}, executable, configured},
        {"configured path missing, variable set",
         missing,
         {{"VANTLE_NET_PATH", variable}},
         executable,
         variable},
        {"variable names nothing", std::nullopt, {{"VANTLE_NET_PATH", missing}}, executable, beside},
        {"empty variable", std::nullopt, {{"VANTLE_NET_PATH", ""}}, executable, beside},
        {"beside the executable", std::nullopt, {}, executable, beside},
        {"nothing beside the executable", missing, {}, elsewhere, std::nullopt},
        {"executable unknown", std::nullopt, {{"VANTLE_NET_PATH", ""}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetHelper::locate(c.configured, c.environment, c.executable), c.found) << c.name;
}

} // namespace vantle::NetHelperTests
