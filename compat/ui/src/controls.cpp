#include "window_internal.h"
namespace orv::ui { void register_builtin_classes() {} }
