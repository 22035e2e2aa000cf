#pragma once

#include "Platform/ProcessID.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The name of the temporary file that a whole-file write fills beside its target before moving it
// into place: ".<the target's name, at most 64 bytes of it>.<writer's process id>-<counter>.tmp".
// Part of the target's name only, so that a target with a name near the length limit can still be
// written; the writer's id, so that what a killed writer left can be found and removed.
struct TemporaryFileName {
    // How many bytes of the target's name the temporary name keeps.
    static constexpr std::size_t keptOfTarget = 64;

    static std::string of(std::string_view target, ProcessID writer, unsigned counter);
    // The process whose write made a temporary file of this name; none when the name is not exactly
    // one that `of` gives.
    static std::optional<ProcessID> writerOf(std::string_view name);
};

} // namespace vantle
