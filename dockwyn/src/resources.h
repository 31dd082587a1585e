// The plug-in's module instance and what it holds as resources: the pictures of the device, the card
// and the pane (16x16 at 8 bits) and the string table (made by resources/make_resources.py).
#pragma once

#include <cstddef>

#include "compat/kernel/resource.h"

namespace dockwyn {

inline constexpr WORD kBitmapDevice = 101;
inline constexpr WORD kBitmapConnected = 104;
inline constexpr WORD kBitmapStorage = 107;
inline constexpr WORD kBitmapDisconnected = 108;
inline constexpr UINT kStringKbps = 1;  // "kbps."

extern const orv::kernel::ResourceEntry kResources[];
extern const std::size_t kResourceCount;

// The instance handle through which every resource of the plug-in is loaded: what the platform hands
// a library at its entry, taken here the first time it is asked for (its resources are registered then).
HINSTANCE moduleInstance();

}  // namespace dockwyn
