// The kernel stand-in: threads, synchronisation and waits, heap, last error, files and find,
// registry, device control and shared libraries.
#pragma once

#include "compat/base/types.h"
#include "compat/kernel/device.h"
#include "compat/kernel/errors.h"
#include "compat/kernel/file.h"
#include "compat/kernel/memory.h"
#include "compat/kernel/module.h"
#include "compat/kernel/registry.h"
#include "compat/kernel/sync.h"
