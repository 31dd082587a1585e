// What the rules of the homograph set share: the verdict of a word-class context test, the word's fields,
// and writing a reading.
#pragma once

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/wordclass/services.h"
#include "rule_texts.h"
#include "set_words.h"

namespace miravel::tts::homograph {

using ruletexts::SetCall;
using ruletexts::Text;
using namespace setwords;

constexpr int kNounReading = 1, kVerbReading = 2, kAdjectiveReading = 3;

// Runs a context test of the word rules over the match (with the word marks on the set's word) and
// gives the verdict it leaves.
int verdictOf(RuleProgram& p, Service<int(RuleProgram&, MarkCell&, MarkCell&)>& test);
void setVerdict(RuleProgram& p, int verdict);
// Writes a reading's phones over the match: 0, or 94 when the chart refuses them.
int say(SetCall& c, const Text& t);
// Writes a reading and then sets the word's category (names::value<"word", "category", ...>).
int sayAs(SetCall& c, const Text& t, int category);

using chart::category;
using chart::number;
using chart::subcat;

// Sets a field of the matched word.
void setField(RuleProgram& p, int field, int value);

}  // namespace miravel::tts::homograph
