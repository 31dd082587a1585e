// Reading the chart as every rule subsystem reads it, without moving the rules' cursor or span: single steps
// along one stream from a sync node, the fields of a token, marks on nodes, the word at a position, the
// tests of whether two nodes stand at one position (each meaning under its own name), the phone and phrase
// views, and the field numbers the rules share. A null node or token gives null, false or the stated "none" value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "miravel/tts/runtime/runtime.h"

// The readers are part of miravel::tts itself (an inline namespace): every rule folder calls them by their
// own names, and chart::name still says where one comes from.
namespace miravel::tts {
inline namespace chart {

// --- field numbers -------------------------------------------------------------------------------------
inline constexpr int kInpLetcase = names::field<"inp", "letcase">;
inline constexpr int kInpCharType = names::field<"inp", "character_type">;
inline constexpr int kInpLetterType = names::field<"inp", "letter_type">;
inline constexpr int kInpAfterslash = names::field<"inp", "afterslash">;

inline constexpr int kPhoneName = names::field<"phone", "name">;
inline constexpr int kPhoneClass = names::field<"phone", "class">;
inline constexpr int kPhoneVoicing = names::field<"phone", "voicing">;
inline constexpr int kPhoneSonority = names::field<"phone", "sonority">;
inline constexpr int kPhoneManner = names::field<"phone", "manner_of_artic">;
inline constexpr int kPhonePlace = names::field<"phone", "place_of_artic">;
inline constexpr int kPhoneBackness = names::field<"phone", "backness">;
inline constexpr int kPhoneStress = names::field<"phone", "stress">;
inline constexpr int kPhoneTransition = names::field<"phone", "transition">;
inline constexpr int kPhoneGhost = names::field<"phone", "diaph_ghost">;
inline constexpr int kPhoneAfter = names::field<"phone", "after">;
inline constexpr int kPhoneDuration = names::field<"phone", "duration">;

inline constexpr int kMorphName = names::field<"morph", "name">;
inline constexpr int kMorphType = names::field<"morph", "type">;
inline constexpr int kPhonesAssigned = names::field<"morph", "phonesAssigned">;

inline constexpr int kWordName = names::field<"word", "name">;
inline constexpr int kWordCategory = names::field<"word", "category">;
inline constexpr int kWordSubcat = names::field<"word", "subcat">;
inline constexpr int kWordContrac = names::field<"word", "contrac">;
inline constexpr int kWordNumber = names::field<"word", "number">;
inline constexpr int kWordAnnot = names::field<"word", "annot">;
inline constexpr int kWordStressLevel = names::field<"word", "stress_level">;
inline constexpr int kWordAccValu = names::field<"word", "acc_valu">;
inline constexpr int kWordBrkPriority = names::field<"word", "brk_priority">;

inline constexpr int kPhraseType = names::field<"inton_phr", "type">;
inline constexpr int kNucTone = names::field<"inton_phr", "nuc_tone">;
inline constexpr int kPhraseBoundTone = names::field<"inton_phr", "bound_tone">;
inline constexpr int kSyllableKey = names::field<"syllable", "name">;

// The voice record's fields that both the text annotations and the voice's own rules set.
inline constexpr int kKlattGainFac = names::field<"klatt", "gain_fac">;
inline constexpr int kKlattSampleRate = names::field<"klatt", "sr">;
inline constexpr int kKlattVocalTract = names::field<"klatt", "vocal_tract">;
inline constexpr int kKlattHeadSize = names::field<"klatt", "hed_size">;
inline constexpr int kKlattBreathiness = names::field<"klatt", "breathi">;
inline constexpr int kKlattDiplophonia = names::field<"klatt", "diplo">;
inline constexpr int kKlattSubglottalGain = names::field<"klatt", "PSgain">;
inline constexpr int kKlattRange = names::field<"klatt", "Rangeval">;
inline constexpr int kKlattMidline = names::field<"klatt", "Midline">;

// Word field values by name: category<"noun">, subcat<"be">, contrac<"negat">, number<"sg">.
template <names::Name V>
inline constexpr std::int32_t category = names::value<"word", "category", V>;
template <names::Name V>
inline constexpr std::int32_t subcat = names::value<"word", "subcat", V>;
template <names::Name V>
inline constexpr std::int32_t contrac = names::value<"word", "contrac", V>;
template <names::Name V>
inline constexpr std::int32_t number = names::value<"word", "number", V>;

// --- single steps along one stream -----------------------------------------------------------------------
// The token of stream s that starts (ends) at n itself, with no sync node between; null when n is no node
// of s.
inline TokenNode* tokenStartingAt(const SyncNode* n, int s) {
  return n && n->takesPart(s) && n->fwd[s] && !n->fwd[s]->isSync ? asToken(n->fwd[s]) : nullptr;
}
inline TokenNode* tokenEndingAt(const SyncNode* n, int s) {
  return n && n->takesPart(s) && n->back[s] && !n->back[s]->isSync ? asToken(n->back[s]) : nullptr;
}

// The last of the sync nodes of s joined to n on its right (left); n itself when n is no node of s.
inline SyncNode* lastSyncRight(SyncNode* n, int s) {
  while (n && n->takesPart(s) && n->fwd[s] && n->fwd[s]->isSync) n = asSync(n->fwd[s]);
  return n;
}
inline SyncNode* lastSyncLeft(SyncNode* n, int s) {
  while (n && n->takesPart(s) && n->back[s] && n->back[s]->isSync) n = asSync(n->back[s]);
  return n;
}

// The first token of s to the right (left) of n over the sync nodes between; null at the stream's end,
// or when n is no node of s.
inline TokenNode* tokenRight(SyncNode* n, int s) { return tokenStartingAt(lastSyncRight(n, s), s); }
inline TokenNode* tokenLeft(SyncNode* n, int s) { return tokenEndingAt(lastSyncLeft(n, s), s); }

// n itself when it is a node of s, else the nearest node of s after (before) it along the chain; null when
// there is none.
inline SyncNode* nodeAtOrAfter(SyncNode* n, int s) {
  while (n && !n->takesPart(s)) n = n->chainNext;
  return n;
}
inline SyncNode* nodeAtOrBefore(SyncNode* n, int s) {
  while (n && !n->takesPart(s)) n = n->chainPrev;
  return n;
}

// The tokens of s that start at the nodes of the sync chain from `from` up to, not including, `to` (every
// node between, whether it takes part in s or not), in chain order; up to the chain's end when `to` is
// not reached.
inline std::vector<TokenNode*> tokensStartingFrom(SyncNode* from, const SyncNode* to, int s) {
  std::vector<TokenNode*> out;
  for (SyncNode* n = from; n && n != to; n = n->chainNext)
    if (TokenNode* t = tokenStartingAt(n, s)) out.push_back(t);
  return out;
}

// --- fields and keys of a token --------------------------------------------------------------------------
// A field of a token; -1 (no value of any field) when there is no token.
inline std::int32_t fieldOf(const RuleProgram& p, const TokenNode* t, int f) {
  return t ? fieldGet(p.stream(t->stream), f, t->record) : -1;
}
// The same, 0 when there is no token: for readers that treat a missing token as a zero field.
inline std::int32_t fieldOrZero(const RuleProgram& p, const TokenNode* t, int f) {
  return t ? fieldGet(p.stream(t->stream), f, t->record) : 0;
}
// The key (field 0) of a token: -1 for none, or 0 for none.
inline std::int32_t keyOf(const RuleProgram& p, const TokenNode* t) { return fieldOf(p, t, 0); }
inline std::int32_t keyOrZero(const RuleProgram& p, const TokenNode* t) { return fieldOrZero(p, t, 0); }

// --- marks ---------------------------------------------------------------------------------------------
// The node of a mark; null when it has no position (or its node was released).
inline SyncNode* at(const RuleProgram& p, const MarkCell& m) { return markNode(p, m); }
// A mark on n (no position for null); a local of the caller, not saved for undoing.
inline MarkCell markAt(const RuleProgram& p, SyncNode* n) {
  MarkCell m;
  setMarkNode(p, m, n);
  return m;
}
// m := n, or no position for a null n; saved first while a statement keeps its assignments, so that the
// statement's failure puts it back. The one way a rule puts one of its marks on a node.
inline void setMark(RuleProgram& p, MarkCell& m, SyncNode* n) { assignMark(p, m, markAt(p, n)); }

// The mark pair on the two ends of the word, or both without a position when there is no word; saved first
// while a statement keeps its assignments.
void markWord(RuleProgram& p, MarkCell& start, MarkCell& end, const Word& w);

// --- two nodes at one position ---------------------------------------------------------------------------
// Each test reads "one position" its own way; they differ where empty stretches and nodes of other streams
// lie between the two nodes, so a reader names the one it means.

// Both are nodes of s joined by sync links of s alone (the same node counts).
inline bool joinedBySyncLinks(SyncNode* a, SyncNode* b, int s) {
  if (!a || !b) return false;
  if (a == b) return true;
  if (!a->takesPart(s) || !b->takesPart(s)) return false;
  return lastSyncRight(a, s) == lastSyncRight(b, s);
}
// No token of s starts at a node from the earlier of the two up to, not including, the later one, in chart
// order.
bool noTokenStartsBetween(RuleProgram& p, SyncNode* a, SyncNode* b, int s);
// The same along the sync chain alone: one node reaches the other by chainNext without passing a node at
// which a token of s starts.
bool noTokenStartsOnChainBetween(SyncNode* a, SyncNode* b, int s);
// The same node, or the same token of s is the first one right of both.
inline bool sameTokenRight(SyncNode* a, SyncNode* b, int s) {
  if (!a || !b) return false;
  if (a == b) return true;
  TokenNode* t = tokenRight(a, s);
  return t && t == tokenRight(b, s);
}

// The place of n between two phones: the sync nodes of the phone stream linked to it without a phone token
// between them, with every node of the chain between the first and the last of them. n alone when it lies
// inside a phone token.
SyncNode* phonePlaceFirst(SyncNode* n);
SyncNode* phonePlaceLast(SyncNode* n);
// b lies at the phone place of a.
bool samePhonePlace(SyncNode* a, SyncNode* b);
// The token of stream s that starts (ends) at a node of the phone place of n, the first one in chain order.
TokenNode* tokenStartingAtPhonePlace(SyncNode* n, int s);
TokenNode* tokenEndingAtPhonePlace(SyncNode* n, int s);

// --- words ---------------------------------------------------------------------------------------------
// The word token that holds position n: it begins at or before n and ends after it; null between words.
TokenNode* wordAt(RuleProgram& p, SyncNode* n);
// The word token right of the nearest word node at or before n: the word that holds n, or the next one
// when n lies between words.
inline TokenNode* wordFromNodeAtOrBefore(SyncNode* n) {
  return tokenRight(nodeAtOrBefore(n, kStreamWord), kStreamWord);
}
// The word token that starts at the phone place of n.
inline TokenNode* wordStartingAtPhonePlace(SyncNode* n) { return tokenStartingAtPhonePlace(n, kStreamWord); }

// --- phones --------------------------------------------------------------------------------------------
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

// A phone token read through its fields; a missing phone (or a token of any other stream, which is no
// phone) answers every test with false and every field with -1. These members are the phone classes every
// rule folder asks.
class Phone {
 public:
  Phone() = default;
  Phone(const RuleProgram& p, TokenNode* t) : p_(&p), t_(t && t->stream == kStreamPhone ? t : nullptr) {}
  // Reading never changes the token.
  Phone(const RuleProgram& p, const TokenNode* t) : Phone(p, const_cast<TokenNode*>(t)) {}
  explicit operator bool() const { return t_ != nullptr; }
  TokenNode* token() const { return t_; }
  SyncNode* start() const { return t_ ? t_->start : nullptr; }
  SyncNode* end() const { return t_ ? t_->end : nullptr; }

  std::int32_t field(int f) const { return t_ ? fieldGet(p_->stream(kStreamPhone), f, t_->record) : -1; }
  std::int32_t key() const { return field(kPhoneName); }
  bool is(std::int32_t k) const { return t_ && key() == k; }
  bool isAny(std::initializer_list<std::int32_t> ks) const {
    for (std::int32_t k : ks)
      if (is(k)) return true;
    return false;
  }
  std::int32_t manner() const { return field(kPhoneManner); }
  std::int32_t place() const { return field(kPhonePlace); }
  std::int32_t backness() const { return field(kPhoneBackness); }
  std::int32_t stress() const { return field(kPhoneStress); }
  std::int32_t transition() const { return field(kPhoneTransition); }
  std::int32_t ghost() const { return field(kPhoneGhost); }
  std::int32_t after() const { return field(kPhoneAfter); }
  std::int32_t duration() const { return field(kPhoneDuration); }

  bool isVowel() const { return t_ && field(kPhoneClass) == names::value<"phone", "class", "vow">; }
  bool isConsonant() const { return t_ && field(kPhoneClass) == names::value<"phone", "class", "con">; }
  bool isPause() const { return is(ph<"#">); }
  bool voiced() const { return t_ && field(kPhoneVoicing) == names::value<"phone", "voicing", "voic">; }
  bool voiceless() const { return t_ && !voiced(); }
  bool sonorant() const { return t_ && field(kPhoneSonority) == names::value<"phone", "sonority", "son">; }
  bool obstruent() const { return isConsonant() && !sonorant(); }  // nasals included
  bool isStop() const { return t_ && manner() == mannerOf<"stop">; }
  bool isFricative() const { return t_ && manner() == mannerOf<"fric">; }
  bool isNasal() const { return t_ && manner() == mannerOf<"nas">; }
  // Manner glid: the y and w consonants and the off-glides of the diphthongs (class glide, made from a y
  // or w, which keep the manner).
  bool isGlide() const { return t_ && manner() == mannerOf<"glid">; }
  bool isLiquid() const { return t_ && manner() == mannerOf<"liq">; }
  bool isTense() const { return t_ && manner() == mannerOf<"tense">; }
  bool isLax() const { return t_ && !isTense(); }
  bool hasPlace(std::int32_t v) const { return t_ && place() == v; }
  bool isLow() const { return hasPlace(placeOf<"low">); }
  bool isHigh() const { return hasPlace(placeOf<"high">); }
  bool isMid() const { return hasPlace(placeOf<"mid">); }
  bool isLabial() const { return hasPlace(placeOf<"lab">); }
  bool isInterdental() const { return hasPlace(placeOf<"intd">); }
  bool isAlveolar() const { return hasPlace(placeOf<"alv">); }
  bool isPalatal() const { return hasPlace(placeOf<"pal">); }
  bool isVelar() const { return hasPlace(placeOf<"vel">); }
  bool isFront() const { return t_ && backness() == backnessOf<"front">; }
  bool isCentral() const { return t_ && backness() == backnessOf<"cent">; }
  bool isBack() const { return t_ && backness() == backnessOf<"back">; }
  bool isStressed() const { return t_ && stress() == 1; }
  bool isUnstressed() const { return t_ && stress() == 0; }
  bool isAspirated() const { return t_ && transition() == transitionOf<"asp">; }
  bool isAfterH() const { return t_ && after() == afterOf<"h">; }
  bool isSonorantConsonant() const { return t_ && !isVowel() && sonorant(); }
  bool isConsonantOrGlide() const { return isConsonant() || isGlide(); }

 private:
  const RuleProgram* p_ = nullptr;
  TokenNode* t_ = nullptr;
};

// --- intonation phrases ---------------------------------------------------------------------------------
// Phrase types and nuclear tones by name: phraseTypeOf<"?">, nucToneOf<"L">.
template <names::Name V>
inline constexpr std::int32_t phraseTypeOf = names::value<"inton_phr", "type", V>;
template <names::Name V>
inline constexpr std::int32_t nucToneOf = names::value<"inton_phr", "nuc_tone", V>;

// An intonation-phrase token read through its fields; a missing phrase (or a token of any other stream)
// answers every test with false and every field with -1.
class Phrase {
 public:
  Phrase() = default;
  Phrase(const RuleProgram& p, TokenNode* t) : p_(&p), t_(t && t->stream == kStreamIntonPhr ? t : nullptr) {}
  // The phrase that holds position n: the inton_phr token right of the nearest phrase node at or before n
  // (none for a null n).
  static Phrase holding(const RuleProgram& p, SyncNode* n) {
    return Phrase(p, tokenRight(nodeAtOrBefore(n, kStreamIntonPhr), kStreamIntonPhr));
  }
  explicit operator bool() const { return t_ != nullptr; }
  TokenNode* token() const { return t_; }
  SyncNode* start() const { return t_ ? t_->start : nullptr; }
  SyncNode* end() const { return t_ ? t_->end : nullptr; }

  std::int32_t field(int f) const { return t_ ? fieldGet(p_->stream(kStreamIntonPhr), f, t_->record) : -1; }
  std::int32_t type() const { return field(kPhraseType); }
  std::int32_t nucTone() const { return field(kNucTone); }
  std::int32_t boundTone() const { return field(kPhraseBoundTone); }
  bool isType(std::int32_t v) const { return t_ && type() == v; }
  // A yes/no question: type "?" or "??".
  bool asksQuestion() const { return isType(phraseTypeOf<"?">) || isType(phraseTypeOf<"??">); }

 private:
  const RuleProgram* p_ = nullptr;
  TokenNode* t_ = nullptr;
};

}  // namespace chart
}  // namespace miravel::tts
