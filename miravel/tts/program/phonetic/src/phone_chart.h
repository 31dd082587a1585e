// How the phonetic rules read the chart around a phone: phone tokens and their fields, the phone before and
// after a place, the sync nodes that make up a place between two phones and the boundaries of other streams
// there, the time the Ms tokens give between two places, and the program marks set to nodes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

// The current phone (phoneStartMark .. phoneEndMark) with its neighbours and what lies around it, as the
// duration and transition rules test them. "Word-initial" and the like: a node of that stream lies at the
// place of the phone's start (or end).
struct Around {
  explicit Around(RuleProgram& p);
  bool sameSyllable(const Phone& a, const Phone& b) const;
  bool sameWord(const Phone& a, const Phone& b) const;

  RuleProgram& p;
  Phone cur, prev, prev2, next, next2;
  bool wordInitial = false, wordFinal = false;
  bool syllableInitial = false, syllableFinal = false;
  bool phraseInitial = false, phraseFinal = false;
  bool chartInitial = false;  // only sync nodes between the chart start and the phone
  bool negative = false;      // the word's stress level is below stressThreshold
  std::int16_t level = 0;     // wordStressLevel
  std::int16_t key = 0;       // syllableStress
  bool weak = false;          // unstressedSyllable
};

// The node itself when it takes part in stream s, else the nearest node of s along the chain to the right
// (or left); null when there is none.
inline SyncNode* onStream(SyncNode* n, int s, bool right = true) {
  return right ? chart::nodeAtOrAfter(n, s) : chart::nodeAtOrBefore(n, s);
}

// The first phone token after the place of n (passing only sync nodes of the phone stream), and the last
// one before it.
Phone phoneAfter(const RuleProgram& p, SyncNode* n);
Phone phoneBefore(const RuleProgram& p, SyncNode* n);
inline Phone next(const RuleProgram& p, const Phone& x) { return x ? phoneAfter(p, x.end()) : Phone(); }
inline Phone prev(const RuleProgram& p, const Phone& x) { return x ? phoneBefore(p, x.start()) : Phone(); }

// The phone tokens from the place of `from` onwards: up to the node `to`, and, with a stream given, no
// further than a node of that stream after the first token (the tokens inside one syllable, one word).
std::vector<TokenNode*> phonesFrom(SyncNode* from, SyncNode* to, int boundary = -1);

// A node of stream s lies at the place of n.
bool boundaryAt(SyncNode* n, int s);
// A node of stream s lies between the end of phone a and the start of phone b (the place between them).
bool boundaryBetween(const Phone& a, const Phone& b, int s);

// The time between two marks: the sum of the Ms keys between them (0 when none lies between, negative when
// the second lies before the first). Binds the marks' nodes into the Ms stream.
std::int32_t msBetween(RuleProgram& p, const MarkCell& a, const MarkCell& b);

// A field of a klatt record variable; voice(p, f) is one of currentVoice, the voice in force.
std::int32_t voiceField(const RuleProgram& p, const RecordCell& voice, int field);
void setVoiceField(RuleProgram& p, RecordCell& voice, int field, std::int32_t value);
inline std::int32_t voice(const RuleProgram& p, int field) { return voiceField(p, p.currentVoice, field); }

// Runs a phonetic rule procedure in its frame with no stream set active. The procedures decide before
// they assign, so their assignments are not kept for undoing (a long walk cannot fill the backtrack
// stack); the body returns kProcSuccess or kProcFailure.
template <class Body>
int procedure(RuleProgram& p, Body&& body) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    setStatement(p, 1);
    return body();
  });
}

// value * num / den in 32 bits, the division truncated towards zero.
inline std::int32_t scaled(std::int32_t value, std::int32_t num, std::int32_t den) { return value * num / den; }

}  // namespace miravel::tts::phones
