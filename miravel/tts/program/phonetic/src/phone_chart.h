// How the phonetic rules read the chart around a phone: phone tokens and their fields, the phone before and
// after a place, the sync nodes that make up a place between two phones and the boundaries of other streams
// there, the time the Ms tokens give between two places, and the program marks set to nodes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "miravel/tts/program/chart_walk.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

inline constexpr int kName = names::field<"phone", "name">;
inline constexpr int kClass = names::field<"phone", "class">;
inline constexpr int kVoicing = names::field<"phone", "voicing">;
inline constexpr int kSonority = names::field<"phone", "sonority">;
inline constexpr int kManner = names::field<"phone", "manner_of_artic">;
inline constexpr int kPlace = names::field<"phone", "place_of_artic">;
inline constexpr int kBackness = names::field<"phone", "backness">;
inline constexpr int kStress = names::field<"phone", "stress">;
inline constexpr int kTransition = names::field<"phone", "transition">;
inline constexpr int kGhost = names::field<"phone", "diaph_ghost">;
inline constexpr int kAfter = names::field<"phone", "after">;
inline constexpr int kDuration = names::field<"phone", "duration">;

// Phone keys and field values by name: ph<"t">, mannerOf<"stop">, ...
template <names::Name V>
inline constexpr std::int32_t ph = names::value<"phone", "name", V>;
template <names::Name V>
inline constexpr std::int32_t mannerOf = names::value<"phone", "manner_of_artic", V>;
template <names::Name V>
inline constexpr std::int32_t placeOf = names::value<"phone", "place_of_artic", V>;
template <names::Name V>
inline constexpr std::int32_t backnessOf = names::value<"phone", "backness", V>;
template <names::Name V>
inline constexpr std::int32_t transitionOf = names::value<"phone", "transition", V>;
template <names::Name V>
inline constexpr std::int32_t afterOf = names::value<"phone", "after", V>;
template <names::Name V>
inline constexpr std::int32_t ghostOf = names::value<"phone", "diaph_ghost", V>;

// A phone token read through its fields; a missing phone answers every test with false and every field
// with -1.
class Phone {
 public:
  Phone() = default;
  Phone(const RuleProgram& p, TokenNode* t) : p_(&p), t_(t) {}
  explicit operator bool() const { return t_ != nullptr; }
  TokenNode* token() const { return t_; }
  SyncNode* start() const { return t_ ? t_->start : nullptr; }
  SyncNode* end() const { return t_ ? t_->end : nullptr; }

  std::int32_t field(int f) const;
  std::int32_t key() const { return field(kName); }
  bool is(std::int32_t k) const { return t_ && key() == k; }
  bool isAny(std::initializer_list<std::int32_t> ks) const;
  std::int32_t manner() const { return field(kManner); }
  std::int32_t place() const { return field(kPlace); }
  std::int32_t backness() const { return field(kBackness); }
  std::int32_t stress() const { return field(kStress); }
  std::int32_t transition() const { return field(kTransition); }
  std::int32_t ghost() const { return field(kGhost); }
  std::int32_t after() const { return field(kAfter); }
  std::int32_t duration() const { return field(kDuration); }

  bool isVowel() const;
  bool isConsonant() const;
  bool isPause() const { return is(ph<"#">); }
  bool voiced() const;
  bool voiceless() const { return t_ && !voiced(); }
  bool sonorant() const;
  bool obstruent() const { return isConsonant() && !sonorant(); }  // nasals included
  bool isStop() const { return t_ && manner() == mannerOf<"stop">; }
  bool isFricative() const { return t_ && manner() == mannerOf<"fric">; }
  bool isNasal() const { return t_ && manner() == mannerOf<"nas">; }
  bool isGlide() const { return t_ && manner() == mannerOf<"glid">; }
  bool isLiquid() const { return t_ && manner() == mannerOf<"liq">; }
  bool isTense() const { return t_ && manner() == mannerOf<"tense">; }
  bool isLax() const { return t_ && !isTense(); }
  bool hasPlace(std::int32_t v) const { return t_ && place() == v; }
  bool isLow() const { return hasPlace(placeOf<"low">); }
  bool isHigh() const { return hasPlace(placeOf<"high">); }
  bool isMid() const { return hasPlace(placeOf<"mid">); }
  bool isFront() const { return t_ && backness() == backnessOf<"front">; }

 private:
  const RuleProgram* p_ = nullptr;
  TokenNode* t_ = nullptr;
};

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

// The steps along one stream that every chart reader takes: tokenRight / tokenLeft (the first token of s
// after / before n, a node of s, over sync nodes only), lastSyncRight / lastSyncLeft.
using walk::lastSyncLeft;
using walk::lastSyncRight;
using walk::tokenLeft;
using walk::tokenRight;
// The node itself when it takes part in stream s, else the nearest node of s along the chain to the right
// (or left); null when there is none.
inline SyncNode* onStream(SyncNode* n, int s, bool right = true) {
  return right ? walk::nodeAtOrAfter(n, s) : walk::nodeAtOrBefore(n, s);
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

// The place of n: the sync nodes of the phone stream linked to it without a phone token between them,
// with every node of the chain between the first and the last of them.
SyncNode* placeFirst(SyncNode* n);
SyncNode* placeLast(SyncNode* n);
// A node of stream s lies at the place of n.
bool boundaryAt(SyncNode* n, int s);
// A node of stream s lies between the end of phone a and the start of phone b (the place between them).
bool boundaryBetween(const Phone& a, const Phone& b, int s);
// The two nodes stand at the same place: only sync nodes of the phone stream lie between them.
bool samePlace(SyncNode* a, SyncNode* b);

// The time between two marks: the sum of the Ms keys between them (0 when none lies between, negative when
// the second lies before the first). Binds the marks' nodes into the Ms stream.
std::int32_t msBetween(RuleProgram& p, const MarkCell& a, const MarkCell& b);

// m := a mark on n (none for null), saved for undoing like any assignment.
void setMark(RuleProgram& p, MarkCell& m, SyncNode* n);
MarkCell markOn(const RuleProgram& p, SyncNode* n);
// The node of a mark, or null.
inline SyncNode* at(const RuleProgram& p, const MarkCell& m) { return markNode(p, m); }

// Fields of the voice record.
inline constexpr int kGainFac = names::field<"klatt", "gain_fac">;
inline constexpr int kSr = names::field<"klatt", "sr">;
inline constexpr int kVocalTract = names::field<"klatt", "vocal_tract">;
inline constexpr int kHeadSize = names::field<"klatt", "hed_size">;
inline constexpr int kBreathi = names::field<"klatt", "breathi">;
inline constexpr int kDiplo = names::field<"klatt", "diplo">;
inline constexpr int kPsGain = names::field<"klatt", "PSgain">;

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
