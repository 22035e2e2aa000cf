/*
 * Starts a program in a session of its own, with its input from /dev/null and both output streams
 * appended to one file, and returns its process ID without waiting for it. The output file is
 * opened here first, so a failure to open it is reported before anything is spawned. The file
 * actions then run in the child in the order they were added.
 */
#include "Platform/DetachedProcess.h"

#include "Platform/FileDescriptor.h"
#include "Platform/posix/CStringList.h"
#include "Platform/posix/DescriptorNumber.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace vantle {

std::expected<ProcessID, SystemError>
DetachedProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::string& outputFile,
                       const std::map<std::string, std::string>& environment) {
    FileDescriptor output(
        handleOf(::open(outputFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)));
    if (!output)
        return std::unexpected(SystemError::last("open(" + outputFile + ")"));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, descriptorOf(output), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, descriptorOf(output), STDERR_FILENO);
    // Must come after both dup2 steps, as it closes every descriptor from 3 up, normally including
    // the one they copy from.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The output file was opened relative to the caller's folder, but a relative executable path
    // is looked up after this change.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited across exec, so both are reset for the new
    // program.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto argv = CStringList::command(executable, arguments);
    auto envp = CStringList::environment(environment);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.get(), envp.get());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (failure != 0)
        return std::unexpected(SystemError{"posix_spawn(" + executable + ")", failure});
    return ProcessID(pid);
}

} // namespace vantle
