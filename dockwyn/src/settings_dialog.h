// The settings dialog (dialog 102): when to convert tracks, and to which format at most at which bit
// rate. OK saves the choice (all of it or nothing); Cancel writes nothing.
#pragma once

#include "compat/ui/ui.h"
#include "conversion.h"

namespace dockwyn {

// Shows the dialog modally over parent; answers IDOK, IDCANCEL, IDABORT when OK could not save the choice
// (nothing of it was saved; why is on the debugger output), or -1 when it cannot be shown.
INT_PTR showSettingsDialog(HWND parent, ConversionSettings& settings);

}  // namespace dockwyn
