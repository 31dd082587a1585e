// The short prefixes "a", "be", "en", "em", "circum", split by the dictionary stage when no dictionary knew
// the stem, and the test for a known prefixed word whose prefix is not stressed.
#include "miravel/tts/program/wordclass/short_prefixes.h"

#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

// The short-prefix rule set takes the letters morphStartMark..prefixEnd; its answer does not matter.
int handOver(RuleProgram& p, const Stem& s, std::size_t prefixEnd) {
  MarkCell end = s.mark(prefixEnd);
  exceptions::shortPrefixRuleSet(p, p.morphStartMark, end);
  return kProcSuccess;
}

bool wholeStemIn(RuleProgram& p, int list) { return spanIsKey(p, p.morphStartMark, p.morphEndMark, list); }

int splitA(RuleProgram& p, const Stem& s) {
  constexpr std::size_t P = 1;
  if (wholeStemIn(p, lists::aPrefixStems))  // awaken
    return handOver(p, s, P);
  if (!s.isConsonant(P) || s.size() < P + 3) return kProcFailure;
  if (wholeStemIn(p, lists::aWordsKept))  // able, acid
    return kProcFailure;
  MarkCell after = s.mark(P);
  if (testOnsetCluster(p, after) != kProcSuccess) return kProcFailure;
  MarkCell end = p.morphEndMark;
  if (testStemLetters(p, after, end) != kProcSuccess) return kProcFailure;
  return handOver(p, s, P);  // abroad, afloat
}

}  // namespace

int testRePrefix(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.rePrefixFlag.value == 1) return kProcSuccess;
    int list = Stem(p, start, &end).startsWith("re") ? lists::reWords : lists::prefixedWords;
    if (!spanIsKey(p, start, end, list)) return kProcFailure;
    assignVariable(p, p.rePrefixFlag, 1);
    return kProcSuccess;
  });
}

int splitShortPrefix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    if (testRePrefix(p, p.morphStartMark, p.morphEndMark) == kProcSuccess) return kProcFailure;
    // No short prefix right behind a prefix inserted as final ("over", "tele" ...).
    if (chart::fieldOf(p, morphEndingAt(markNode(p, p.morphStartMark)), kMorphType) == type<"final">)
      return kProcFailure;
    Stem s(p, p.morphStartMark, &p.morphEndMark);
    if (s.startsWith("a")) return splitA(p, s);
    for (std::string_view prefix : {"be", "en", "em"})
      if (s.startsWith(prefix))
        return wholeStemIn(p, lists::beEnEmStems) ? handOver(p, s, prefix.size()) : kProcFailure;
    if (s.startsWith("circum")) {
      if (!syllableFollows(p, s, 6) || wholeStemIn(p, lists::circumWordsKept))  // circumference
        return kProcFailure;
      return handOver(p, s, 6);
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
