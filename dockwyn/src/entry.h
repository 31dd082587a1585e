// The plug-in's one export: the host's way in.
#pragma once

#include "compat/mediahost/mediahost.h"

// Hands out a class factory with one reference (null and E_OUTOFMEMORY when it cannot be made).
extern "C" __attribute__((visibility("default"))) HRESULT ZebCreateComponentInstance(IZebComponentFactory** out);
