// The prefix module: its order of prefix procedures, the prefix morph, and the syllable and onset tests.
#include "miravel/tts/program/wordclass/prefix_module.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/common_prefixes.h"
#include "miravel/tts/program/wordclass/name_prefixes.h"
#include "miravel/tts/program/wordclass/un_non_re_prefixes.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

// The consonant runs that may begin a syllable.
constexpr std::string_view kSingleOnsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m",
                                              "n", "p", "q", "r", "s", "t", "v", "w", "x", "z"};
constexpr std::string_view kPairOnsets[] = {"bh", "bl", "br", "ch", "cl", "cr", "dh", "dr", "dw", "fl", "fr",
                                            "gh", "gl", "gn", "gr", "gw", "kh", "kl", "kn", "kr", "kw", "ph",
                                            "pl", "pr", "ps", "rh", "sc", "sh", "sk", "sl", "sm", "sn", "sp",
                                            "sq", "st", "sw", "th", "tr", "tw", "wh", "wr"};
constexpr std::string_view kTripleOnsets[] = {"chl", "chr", "phl", "phr", "sch", "scr", "shr",
                                              "skr", "spl", "spr", "str", "thr", "thw"};
constexpr std::string_view kQuadrupleOnsets[] = {"schl", "schr"};

template <std::size_t N>
bool among(const std::string_view (&table)[N], std::string_view run) {
  return std::find(std::begin(table), std::end(table), run) != std::end(table);
}

bool allowedOnset(std::string_view run) {
  switch (run.size()) {
    case 0: return true;
    case 1: return among(kSingleOnsets, run);
    case 2: return among(kPairOnsets, run);
    case 3: return among(kTripleOnsets, run);
    case 4: return among(kQuadrupleOnsets, run);
    default: return false;
  }
}

}  // namespace

int wordAffixModule(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    assignVariable(p, p.dictionaryLookupFlag, 0);
    if (splitAFitzMacPrefix(p) == kProcSuccess || splitCombiningForms(p) == kProcSuccess ||
        splitNamePrefixes(p) == kProcSuccess)
      return kProcSuccess;
    if (splitUnNonRePrefix(p) != kProcSuccess) return kProcFailure;
    splitCommonPrefixes(p);
    return kProcSuccess;
  });
}

int insertAffixMorph(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& final) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);  // no stream set
    if (insertMorph(p, start, end, kPre) != 0) return kProcFailure;
    if (final.value == 1) setMorphField(p, start, end, kMorphType, type<"final">);
    assignVariable(p, p.dictionaryLookupFlag, 1);
    assignVariable(p, p.prefixCount, p.prefixCount.value + 1);
    assignMark(p, start, end);
    return kProcSuccess;
  });
}

int testPrefixSyllable(RuleProgram& p, MarkCell& at) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, at);
    if (s.size() < 2) return kProcFailure;
    bool vowel = false;
    for (std::size_t i = 0; i < s.size() && !vowel; ++i) vowel = s.isVowelOrGlide(i);
    if (!vowel) return kProcFailure;
    return testOnsetCluster(p, at);
  });
}

int testOnsetCluster(RuleProgram& p, MarkCell& at) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, at);
    return allowedOnset(std::string_view(s.text()).substr(0, s.consonantRun(0))) ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
