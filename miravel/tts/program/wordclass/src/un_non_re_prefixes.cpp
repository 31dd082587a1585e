// The prefixes un-, non- and re-: the negating prefix first, then "re" on what is left, both in mode 0 so
// that a short prefix may still follow them.
#include "miravel/tts/program/wordclass/un_non_re_prefixes.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

constexpr std::int16_t kNotFinal = 0;

enum class Negating { Kept, Skip, Failed };

// The negating prefix, "un" or "non": Kept when the stem begins with neither or the prefix was handed over
// (go on with "re"), Skip when the stem keeps its letters and "re" is not tried, Failed when the procedure
// fails.
Negating splitNegatingPrefix(RuleProgram& p) {
  Stem s(p, p.morphStartMark, &p.morphEndMark);
  const bool un = s.startsWith("un");
  if (!un && !s.startsWith("non")) return Negating::Kept;
  const std::size_t P = un ? 2 : 3;
  if (un && s.startsWith("der", P))  // under, understand
    return Negating::Skip;
  if (un && s.startsWith("i", P) && s.findKey(0, P + 3, lists::uniCompounds, false) != Stem::npos)  // unicorn
    return Negating::Skip;
  if (un && s.findKey(0, P + 2, lists::uniWordsKept, false) != Stem::npos)  // uniform, unite
    return Negating::Failed;
  if (!syllableFollows(p, s, P)) return Negating::Failed;
  if (s.findKey(0, P + 2, lists::unNonWordsKept, true) != Stem::npos)  // unanimous, nonsense
    return Negating::Failed;
  handPrefixOver(p, s, P, kNotFinal);
  return Negating::Kept;
}

// The prefix "re" at the stem start (moved past a negating prefix handed over before it).
int splitRePrefix(RuleProgram& p) {
  Stem s(p, p.morphStartMark, &p.morphEndMark);
  if (!s.startsWith("re")) return kProcSuccess;
  // Looks up only right after a negating prefix was inserted: the dictionary then knows the rest.
  if (lookupMorphPronunciation(p, p.morphStartMark, p.morphEndMark) == kProcSuccess) return kProcFailure;
  if (s.startsWith("tro", 2))  // retrofit
    return kProcSuccess;
  if (spanIsKey(p, p.morphStartMark, p.morphEndMark, lists::reStemsKept))  // reach
    return kProcSuccess;
  if (!syllableFollows(p, s, 2))  // (un)rest
    return kProcFailure;
  for (std::size_t end = s.size(); end >= 4; --end)
    if (s.inList(0, end, lists::reWords) || s.inList(0, end, lists::reBeginningsKept))  // record
      return kProcFailure;
  handPrefixOver(p, s, 2, kNotFinal);
  return kProcSuccess;
}

}  // namespace

int splitUnNonRePrefix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    switch (splitNegatingPrefix(p)) {
      case Negating::Skip: return kProcSuccess;
      case Negating::Failed: return kProcFailure;
      default: return splitRePrefix(p);
    }
  });
}

}  // namespace miravel::tts
