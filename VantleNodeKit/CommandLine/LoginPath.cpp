/*
 * Hands the given environment back by move; the time limit is ignored.
 */
#include "VantleNodeKit/CommandLine/LoginPath.h"

namespace vantle {

LoginPath::Environment LoginPath::environment(Environment environment, std::chrono::milliseconds) {
    return environment;
}

} // namespace vantle
