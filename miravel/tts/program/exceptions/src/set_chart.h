// Reading the chart around a rule set's match without moving the rules' cursor: the inp tokens next to a
// node, their keys and case, literal runs of characters, and the word tokens before and after a word.
#pragma once

#include <string>
#include <string_view>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::sets {

constexpr int key(char c) { return keys::inpKey(static_cast<unsigned char>(c)); }

// The first token of stream s right (left) of n, over the sync nodes between; null at the end or when n is
// no node of s.
// The inp key right of (left of) n; 0 when there is none.
int keyRight(RuleProgram& p, SyncNode* n);
int keyLeft(RuleProgram& p, SyncNode* n);
// The node after (before) the inp token right of (left of) n; null when there is none.
SyncNode* stepRight(SyncNode* n);
SyncNode* stepLeft(SyncNode* n);

bool isUpperKey(int k);
bool isLowerKey(int k);
bool isDigitKey(int k);
bool isLetterKey(int k);
// A letter written in upper case: an upper-case key, or a letter the text phase has lowered and marked.
bool isUpperLetter(RuleProgram& p, const TokenNode* t);
bool isLowerLetter(RuleProgram& p, const TokenNode* t);

// The characters `text` follow n one inp token each (exactly, case included): the node after the last,
// else null. matchLeft reads leftwards from n, the text in reading order.
SyncNode* matchRight(RuleProgram& p, SyncNode* n, std::string_view text);
SyncNode* matchLeft(RuleProgram& p, SyncNode* n, std::string_view text);
// After n: the blanks; `blanks` (when given) receives how many there were.
SyncNode* skipBlanks(RuleProgram& p, SyncNode* n, int* blanks = nullptr);
// After n: an optional period, then the blanks (at least one when `blank` says so); the node after them.
SyncNode* skipPeriodAndBlanks(RuleProgram& p, SyncNode* n, bool needBlank);
// The letters (letter keys only) that start right at n, and the node after them.
std::string lettersRight(RuleProgram& p, SyncNode* n, SyncNode** end = nullptr);

// The word token that ends at (starts at) the word node n, over the sync nodes between; null for none.
TokenNode* wordBefore(SyncNode* n);
TokenNode* wordAfter(SyncNode* n);

}  // namespace miravel::tts::sets
