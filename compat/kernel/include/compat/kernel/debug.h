// Text for a debugger (OutputDebugStringA). A program that watches what the code it loads writes there,
// as a debugger attached to it would, sets a listener; with ORV_DEBUG_OUTPUT set in the environment the
// text also goes to standard error.
#pragma once

#include <functional>

void OutputDebugStringA(const char* text);

namespace orv::kernel {

// Every later OutputDebugStringA of the process is handed to `listener` (an empty one detaches it).
void setDebugListener(std::function<void(const char*)> listener);

}  // namespace orv::kernel
