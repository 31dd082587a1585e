#include "window_internal.h"
