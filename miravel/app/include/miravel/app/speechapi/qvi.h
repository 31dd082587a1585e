// The speech output's command interface as the player calls it (recording stand-ins in
// miravel_app_speechfake until the speech output library is linked).
#pragma once

struct QviInstance;
using qviHandle = QviInstance*;

qviHandle qviNew();
qviHandle qviDelete(qviHandle handle);                 // always null
int qviSetParam(qviHandle handle, int id, int value);  // the previous value, 0 or -1
int qviAddText(qviHandle handle, const char* text);    // 1 or 0
int qviSynthesize(qviHandle handle);                   // 1 or 0
int qviSynchronize(qviHandle handle);                  // 1 or 0: returns when the speech has been played
