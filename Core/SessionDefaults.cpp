/*
 * Builds the flags for a new claude process, each value as an argument of its own after its flag.
 */
#include "Core/SessionDefaults.h"

namespace vantle {

std::vector<std::string> SessionDefaults::arguments() const {
    std::vector<std::string> result;
    // The default model counts as no choice, like the automatic effort below; a permission mode is
    // passed whenever one is set.
    if (model && *model != ModelChoice::default_) {
        result.emplace_back("--model");
        result.emplace_back(model->rawValue());
    }
    if (permissionMode) {
        result.emplace_back("--permission-mode");
        result.emplace_back(permissionMode->rawValue());
    }
    if (effort && *effort != EffortLevel::auto_) {
        result.emplace_back("--effort");
        result.emplace_back(effort->rawValue());
    }
    if (allowBypassPermissions)
        result.emplace_back("--allow-dangerously-skip-permissions");
    return result;
}

} // namespace vantle
