// The saves that failed in this run: each is told as it fails, and the program's exit status tells that
// one did. Also what the player's start has to tell before anything else.
#pragma once

#include <string>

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
// The device root takes no file (a disk that may only be read, a folder the user may not write; `cause`
// the system's words), as the start found it: said once on standard error, the settings changed in this
// run held until the player closes, and from then on only the first save that fails is shown in a
// message box (orv::base::boxForFailedSave; each is still said on standard error and tells in the exit
// status).
void tellRootTakesNoFile(const std::string& cause);

}  // namespace miravel::app
