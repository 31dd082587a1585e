// Phonetic input: a pronunciation given in the text as "`[", phone symbols with stress digits and syllable
// dots, then "]", turned into phone tokens under one root morph marked spr; and the stress the group wrote
// given to the syllables the syllable stage made of it. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// groupStart stands before the "`"; on success groupEnd := the position after the closing "]" and
// phoneticInputFlag := 1. Fails with the chart unchanged when no "]" follows or it does not end a word;
// fails with the group's phones deleted on a character that is no symbol, dot or digit 0 to 2, an unclosed
// quote (a quote is closed only before the group's "]"), no vowel, or two vowels without a "1".
int convertPhoneticInput(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd);
// The phone of the character at symbolStart, with the default fields of its name (N and M: n and m with
// class vow, sonority son), between the marks in place of the phones there; 94 when the character is no
// symbol (F and ? are symbols only in the default variant).
int insertCharacterPhones(RuleProgram& p, MarkCell& symbolStart, MarkCell& symbolEnd);
// At a "'": symbolStart moves after it, symbolEnd before the next "'" (at least one character on) and
// next after that one; 94 when no "'" comes before a "]". Anything else: succeeds with nothing changed.
int findQuotedSymbol(RuleProgram& p, MarkCell& symbolStart, MarkCell& symbolEnd, MarkCell& next);
// phone.stress := pending over the vowel; seen := 1 when pending is 1; pending := -1. Succeeds.
int setPhoneticVowelStress(RuleProgram& p, MarkCell& vowelStart, MarkCell& vowelEnd, ShortCell& pending,
                           ShortCell& seen);
// Deletes the phone tokens between the marks. Succeeds.
int discardPhoneticInput(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd);
// Each syllable of the morph takes the stress of its first vowel, except 1 in a word of one syllable and
// 0 or less in a word of more (syllableCount). Succeeds.
int syllableStressFromPhoneticInput(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd);

}  // namespace miravel::tts
