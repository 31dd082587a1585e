// The back end over the platform's wave audio, which the layer uses unless told otherwise.
#pragma once

#include "miravel/platform/eal_backend.h"

EalWaveBackEnd* ealPlatformWaveBackEnd();
