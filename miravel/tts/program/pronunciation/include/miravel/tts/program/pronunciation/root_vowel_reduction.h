// Vowel reduction in roots whose phones came from the letter rules, once their stress is known: every
// unstressed full vowel becomes X or x (a few stay full), a reduced vowel between a labial and r drops, s is
// voiced after some Latinate letters, n before a velar becomes G and h after a consonant drops. The root is
// morphStartMark..morphEndMark. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each phone of the root (phoneStartMark, phoneEndMark on it) through the first rule that holds. Succeeds.
int reduceRootPhones(RuleProgram& p);
// An unstressed vowel reduced; fails when it stays full or the word has one vowel.
int reduceUnstressedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// The unstressed vowel stays full (maybe as another full vowel): tense at the morph's end, before a vowel,
// I before G. Fails otherwise.
int keepUnstressedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// The vowel becomes X or x by its letters and the phones after it; then x r becomes R, or the vowel drops
// before r. Succeeds.
int chooseReducedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// A reduced vowel after a labial, before r and an unstressed vowel, is deleted with its syllable boundary.
int syncopateBeforeR(RuleProgram& p, MarkCell& phoneStart);
// s becomes z after a voiced or stressed sound, or in "ex", "ab", "tran" before the right phones.
int voiceRootS(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// An unstressed R before "able" or "age" becomes r and loses its syllable.
int desyllabifyRBeforeAble(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// The h deleted (phoneEnd moves to phoneStart when it was not followed by a syllable boundary). Succeeds.
int deleteMedialH(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);

}  // namespace miravel::tts
