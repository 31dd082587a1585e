// The saves that failed in this run: each is told as it fails, and the program's exit status tells that
// one did. Also what the player's start has to tell before anything else.
#pragma once

#include "compat/mfc/cstring.h"

namespace miravel::app {

// Writes the text, which says what was not saved and why, to standard error as a line "miravel: TEXT"
// and remembers that a save failed. The player also shows it in a message box.
void noteFailedSave(const CString& text);
bool anySaveFailed();
// Writes the text, which says what the start could not do (no failed save), to standard error as a line
// "miravel: TEXT" now; the player shows it in its first message box once its window is there.
void noteForStart(const CString& text);
// The texts for the start's message boxes, each once.
CStringArray takeNotesForStart();

}  // namespace miravel::app
