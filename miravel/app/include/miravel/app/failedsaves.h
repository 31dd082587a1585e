// The saves that failed in this run: each is told as it fails, and the program's exit status tells that
// one did.
#pragma once

#include "compat/mfc/cstring.h"

namespace miravel::app {

// Writes the text, which says what was not saved and why, to standard error as a line "miravel: TEXT"
// and remembers that a save failed. The player also shows it in a message box where it can; one that
// failed before the player's window was there (`showLater`) it shows when it starts.
void noteFailedSave(const CString& text, bool showLater = false);
bool anySaveFailed();
// The texts of failed saves to be shown later, each once.
CStringArray takeFailedSavesToShow();

}  // namespace miravel::app
