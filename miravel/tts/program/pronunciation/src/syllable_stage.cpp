// The syllable stage: syllable boundaries before each vowel's onset, inside morph groups.
#include "miravel/tts/program/pronunciation/syllable_stage.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

constexpr std::int32_t kLiquid = names::value<"phone", "manner_of_artic", "liq">;
constexpr std::int32_t kStop = names::value<"phone", "manner_of_artic", "stop">;

// The position right before the next phone at or after n: the last node before it where the phone
// stream has no token.
SyncNode* phonePosition(SyncNode* n) { return lastSyncRight(nodeAtOrAfter(n, kStreamPhone), kStreamPhone); }

bool oneOf(std::int32_t name, std::initializer_list<std::int32_t> names) {
  for (std::int32_t n : names)
    if (n == name) return true;
  return false;
}

// A GAP joins two pieces of one pronunciation ("n | u z"); the onset search passes over it as if it were
// not there, so that the consonants before it open the syllable after it instead of making a syllable
// without a vowel of their own.
bool isGap(const RuleProgram& p, const TokenNode* t) { return t && keyOf(p, t) == phone<"GAP">; }

bool allConsonants(RuleProgram& p, SyncNode* from, SyncNode* to) {
  for (TokenNode* t : tokensFrom(p, from, to, kStreamPhone))
    if (!isConsonant(p, t) && !isGap(p, t)) return false;
  return true;
}

// Onsets that are not allowed: those that begin with one of these sequences.
bool allowedOnset(RuleProgram& p, const std::vector<TokenNode*>& onset) {
  static const std::vector<std::vector<std::int32_t>> kForbidden = {
      {phone<"t">, phone<"l">},
      {phone<"s">, phone<"t">, phone<"l">},
      {phone<"s">, phone<"p">, phone<"w">},
      {phone<"s">, phone<"t">, phone<"w">},
      {phone<"s">, phone<"r">},
      {phone<"T">, phone<"l">},
      {phone<"d">, phone<"l">},
  };
  for (const auto& f : kForbidden) {
    bool begins = f.size() <= onset.size();
    for (std::size_t i = 0; begins && i < f.size(); ++i) begins = keyOf(p, onset[i]) == f[i];
    if (begins) return false;
  }
  return true;
}

// The onset rules: the phones right before the vowel, read leftwards, against the five rules in order.
// `before` holds the phones before the vowel, nearest first. Returns the onset's first phone, or null.
TokenNode* onsetByRules(RuleProgram& p, const std::vector<TokenNode*>& before) {
  auto at = [&](std::size_t i) { return i < before.size() ? before[i] : nullptr; };
  auto key = [&](std::size_t i) { return at(i) ? keyOf(p, at(i)) : -1; };
  auto liquidOrW = [&](std::size_t i) {
    return at(i) && (fieldOf(p, at(i), kPhoneManner) == kLiquid || key(i) == phone<"w">);
  };
  auto voicelessStop = [&](std::size_t i) {
    return oneOf(key(i), {phone<"p">, phone<"t">, phone<"F">, phone<"?">, phone<"k">});
  };
  auto voicelessFricative = [&](std::size_t i) {
    return oneOf(key(i), {phone<"T">, phone<"f">, phone<"s">, phone<"S">});
  };
  auto stop = [&](std::size_t i) { return at(i) && fieldOf(p, at(i), kPhoneManner) == kStop; };
  auto consonant = [&](std::size_t i) { return isConsonant(p, at(i)); };

  // Each candidate: the number of phones the onset takes when the rule matches (0: no match).
  const std::array<std::size_t, 6> candidates = {
      liquidOrW(0) && voicelessStop(1) && key(2) == phone<"s"> ? 3u : 0u,  // 1, with the liquid or w
      voicelessStop(0) && key(1) == phone<"s"> ? 2u : 0u,                  // 1, without it
      liquidOrW(0) && voicelessFricative(1) ? 2u : 0u,                     // 2
      liquidOrW(0) && stop(1) ? 2u : 0u,                                   // 3
      key(0) == phone<"y"> && consonant(1) && fieldOf(p, at(1), kPhoneManner) != kLiquid ? 2u : 0u,  // 4
      consonant(0) ? 1u : 0u,                                                                        // 5
  };
  for (std::size_t n : candidates) {
    if (n == 0) continue;
    std::vector<TokenNode*> onset(before.rbegin() + static_cast<std::ptrdiff_t>(before.size() - n), before.rend());
    if (allowedOnset(p, onset)) return onset.front();
  }
  return nullptr;
}

void bindIntoSyllables(RuleProgram& p, SyncNode* n) {
  setSpanStart(p, markAt(p, n));
  bindSpanStartToStream(p, kStreamSyllable);
}

}  // namespace

int pronStageSyllables(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    assignVariable(p, p.syllableCount, 0);
    SyncNode* a = markNode(p, wordStart);
    SyncNode* b = markNode(p, wordEnd);
    const std::vector<TokenNode*> morphs = tokensFrom(p, a, b, kStreamMorph);
    if (p.prefixCount.value != 0)
      for (TokenNode* m : morphs)
        if (keyOf(p, m) == morph<"pre">) {
          MarkCell g0 = markAt(p, m->start), g1 = markAt(p, m->end);
          syllabifyMorphGroup(p, g0, g1);
        }
    for (std::size_t i = 0; i < morphs.size(); ++i) {
      if (keyOf(p, morphs[i]) != morph<"root">) continue;
      // The group: the root and the run of suffixes right after it.
      std::size_t last = i;
      while (last + 1 < morphs.size() && keyOf(p, morphs[last + 1]) == morph<"suf"> &&
             lastSyncRight(morphs[last]->end, kStreamMorph) == morphs[last + 1]->start)
        ++last;
      assignMark(p, p.morphStartMark, markAt(p, morphs[i]->start));
      MarkCell g0 = p.morphStartMark, g1 = markAt(p, morphs[last]->end);
      syllabifyMorphGroup(p, g0, g1);
      i = last;
    }
    return kProcSuccess;
  });
}

int syllabifyMorphGroup(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    SyncNode* g0 = markNode(p, groupStart);
    SyncNode* g1 = markNode(p, groupEnd);
    if (!g0 || !g1) return kProcSuccess;
    SyncNode* limit = phonePosition(g1);
    for (SyncNode* at = phonePosition(g0); at && limit && before(p, at, limit);) {
      TokenNode* t = tokenStartingAt(at, kStreamPhone);
      if (!t) break;
      if (isVowel(p, t)) {
        MarkCell vowel = markAt(p, at), onset;
        findSyllableOnset(p, vowel, onset);
        if (SyncNode* o = markNode(p, onset)) bindIntoSyllables(p, o);
        assignVariable(p, p.syllableCount, p.syllableCount.value + 1);
      }
      at = phonePosition(t->end);
    }
    bindIntoSyllables(p, g1);
    // A token in every stretch without one, leftwards from the group's end.
    const ShortCell key(p.syllableCount.value == 1 ? 1 : 0);
    for (SyncNode* r = g1; r != g0 && r != p.work->chartStart;) {
      ChartNode* back = r->back[kStreamSyllable];
      if (!back) break;
      SyncNode* q = back->isSync ? asSync(back) : asToken(back)->start;
      if (back->isSync) {
        setSpanFromMarks(p, markAt(p, q), markAt(p, r));
        ShortCell k = key;
        insertValueToken(p, kStreamSyllable, k, 0);
      }
      r = q;
    }
    return kProcSuccess;
  });
}

int findSyllableOnset(RuleProgram& p, MarkCell& vowel, MarkCell& onset) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    SyncNode* v = markNode(p, vowel);
    if (!v) return kProcSuccess;
    SyncNode* wordStart = markNode(p, p.wordStartMark);
    // The phones before the vowel, nearest first; none left of the word's start.
    std::vector<TokenNode*> phones;
    for (TokenNode* t = previousToken(v, kStreamPhone); t && phones.size() < 3;
         t = previousToken(t->start, kStreamPhone)) {
      if (wordStart && before(p, t->start, wordStart)) break;
      if (!isGap(p, t)) phones.push_back(t);
    }
    auto found = [&](SyncNode* n) {
      assignMark(p, onset, markAt(p, n));
      return kProcSuccess;
    };
    if (phones.empty() || !isConsonant(p, phones.front())) assignMark(p, onset, vowel);
    // The group's start, when only consonants lie between it and the vowel.
    SyncNode* groupStart = markNode(p, p.morphStartMark);
    if (groupStart && groupStart->takesPart(kStreamPhone) && atOrBefore(p, groupStart, v) &&
        allConsonants(p, groupStart, v))
      return found(groupStart);
    // The end of the first prefix after which only consonants come.
    if (wordStart)
      for (TokenNode* m : tokensFrom(p, wordStart, v, kStreamMorph))
        if (keyOf(p, m) == morph<"pre"> && atOrBefore(p, m->end, v) && allConsonants(p, m->end, v))
          return found(m->end);
    if (TokenNode* first = onsetByRules(p, phones)) return found(first->start);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
