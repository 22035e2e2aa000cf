#pragma once

#include "Core/JSONValue.h"
#include "Wire/WireJSON.h"

namespace vantle {

// The wire's free-form JSON value made from the core's, case for case.
struct WireJSONBuilder {
    static WireJSON from(const JSONValue& value);
};

} // namespace vantle
