#pragma once

#include "Platform/ProcessID.h"

#include <string>

namespace vantle {

// The event by which a running node is asked to stop: made by the node itself, set by whoever asks.
inline std::wstring stopEventName(ProcessID node) {
    return L"Local\\vantle-node-stop-" + std::to_wstring(node.value());
}

} // namespace vantle
