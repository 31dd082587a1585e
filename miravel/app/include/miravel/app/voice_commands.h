// The player's spoken commands in one table: for each, the code its phrases carry in the command
// vocabulary, the command word the player acts on, and what the player does. The order in which a result's
// codes are looked for, the map from code to word and the dispatch of a word all come from it.
#pragma once

#include <span>

#include "compat/mfc/cstring.h"
#include "miravel/app/recognition.h"

class CPlayer;

// What the last utterance left for the player: the command word it mapped to (empty when none; one that
// mapped to no word leaves the word before it in place) and the phrase heard.
struct Utterance {
  CString commandWord;
  CString phraseText;
};

// What a command's handler is handed: the command's code and the phrase heard.
struct HeardCommand {
  EsrCommandCode code;
  CString phrase;
};

struct VoiceCommand {
  EsrCommandCode code;
  // The command word; null for a code that is heard but has nothing to do (the try-again reply).
  const char16_t* word;
  // Carries the command out; false when playback must stay as the command left it (no resume).
  bool (*perform)(CPlayer& player, const HeardCommand& heard);
};

// Every spoken command, in the order the codes are looked for: the earliest a phrase carries wins.
std::span<const VoiceCommand> VoiceCommands();
// The codes of VoiceCommands(), in the same order.
std::span<const EsrCommandCode> CommandSearchList();
// The command of a command word (trimmed, compared without regard to case), or null.
const VoiceCommand* VoiceCommandForWord(const CString& word);
