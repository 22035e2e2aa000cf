/*
 * Creates an unnamed job and sets its limits before handing it out, so a process placed in it is
 * bound by them from the start.
 */
#include "Platform/win32/ProcessJob.h"

#include "Platform/win32/HandleNumber.h"

namespace vantle {

std::expected<FileDescriptor, SystemError> ProcessJob::killOnClose(Breakaway breakaway) {
    FileDescriptor job(handleOf(CreateJobObjectW(nullptr, nullptr)));
    if (!job)
        return std::unexpected(SystemError::last("CreateJobObjectW"));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // This only permits leaving: a child still starts inside the job unless its creator passes
    // CREATE_BREAKAWAY_FROM_JOB.
    if (breakaway == Breakaway::allowed)
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(windowsHandleOf(job), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
        return std::unexpected(SystemError::last("SetInformationJobObject"));
    return job;
}

} // namespace vantle
