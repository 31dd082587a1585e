// The common prefixes: a first set split unless the letters only look like the prefix, a second set of
// short ambiguous prefixes split only where a rule or a word list says so.
#include "miravel/tts/program/wordclass/common_prefixes.h"

#include <optional>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace stems;

constexpr std::int16_t kFinal = 1;

// No two begin the same stem but "homeo", "homoeo" and "homo", tried in this order.
constexpr std::string_view kClearPrefixes[] = {
    "aero",  "ambi",  "anglo",  "anti",   "arch",  "astro",  "auto",  "bio",   "contra", "counter", "equi",
    "extra", "fore",  "geo",    "hetero", "homeo", "homoeo", "homo",  "hyper", "hypo",   "infra",   "inter",
    "intra", "macro", "meta",   "micro",  "mid",   "mini",   "mis",   "mono",  "multi",  "neo",     "nitro",
    "north", "oleo",  "omni",   "osteo",  "out",   "over",   "para",  "photo", "physio", "poly",    "post",
    "pre",   "proto", "pseudo", "psycho", "pyro",  "quadri", "quasi", "retro", "self",   "semi",    "socio",
    "south", "sub",   "super",  "supra",  "ultra", "under",  "uni",   "up",    "with"};
constexpr std::string_view kShortPrefixes[] = {"arc", "bi", "co",  "de",  "di",    "il", "im",
                                               "in",  "ir", "mal", "pro", "trans", "tri"};

int handOver(RuleProgram& p, const Stem& s, std::size_t prefixEnd) {
  handPrefixOver(p, s, prefixEnd, kFinal);
  return kProcSuccess;
}

int splitClearPrefix(RuleProgram& p, const Stem& s, std::string_view prefix) {
  std::size_t P = prefix.size();
  // Right after "un", "non" or "re" was inserted the dictionary may know the rest as a whole.
  if (p.dictionaryLookupFlag.value == 1 &&
      lookupMorphPronunciation(p, p.morphStartMark, p.morphEndMark) == kProcSuccess)
    return kProcSuccess;
  if (prefix == "arch" && !s.isConsonant(P))  // archangel
    return kProcSuccess;
  if (prefix == "uni" && s.findKey(0, P + 1, lists::uniWordsKept, false) != Stem::npos) return kProcSuccess;
  const Stem* stem = &s;
  std::optional<Stem> respelled;
  if (prefix == "homoeo") {
    // The word is spelled "homeo" for every later stage; the prefix still ends behind it.
    MarkCell o = s.mark(3), e = s.mark(4);
    MarkCell end = s.mark(P);
    text::deleteInputSpan(p, o, e);
    stem = &respelled.emplace(p, p.morphStartMark, &p.morphEndMark);
    P = stem->indexOf(markNode(p, end));
    if (P == Stem::npos) return kProcSuccess;
  }
  if (!syllableFollows(p, *stem, P)) return kProcSuccess;
  if (stem->findKey(0, P + 1, lists::commonPrefixWordsKept, false) != Stem::npos)  // interest
    return kProcSuccess;
  return handOver(p, *stem, P);
}

// "bi", "di", "tri": chemical names, "p(h)" before a vowel and a consonant, and "dis" before "en" or
// "em"; nothing when the word list decides (P then stands behind "dis" for a "dis" stem).
std::optional<int> splitNumberPrefix(RuleProgram& p, const Stem& s, std::string_view prefix, std::size_t& P) {
  if (prefix != "di" && s.startsWith("c", P) && s.isVowel(P + 1))  // bicarbonate, tricolor
    return handOver(p, s, P);
  if ((s.startsWith("ph", P) && s.isVowel(P + 2) && s.isConsonant(P + 3)) ||
      (s.startsWith("p", P) && s.isVowel(P + 1) && s.isConsonant(P + 2)))  // tripod
    return handOver(p, s, P);
  std::size_t end = s.endsWith("es") ? s.size() - 1 : s.size();  // dioxides: "oxide"
  if (s.inList(P, end, lists::chemicalNames)) return handOver(p, s, P);
  if (prefix == "di" && s.startsWith("s", P)) {
    ++P;
    if (s.startsWith("en", P) || s.startsWith("em", P))  // disengage, disembark
      return handOver(p, s, P);
  }
  return std::nullopt;
}

int splitShortCommonPrefix(RuleProgram& p, const Stem& s, std::string_view prefix) {
  std::size_t P = prefix.size();
  for (std::string_view ending : {"ed", "es", "ing"})  // bided, coming, dining
    if (s.size() == P + 1 + ending.size() && s.startsWith(ending, P + 1)) return kProcSuccess;
  if (prefix == "bi" || prefix == "di" || prefix == "tri") {
    if (std::optional<int> r = splitNumberPrefix(p, s, prefix, P)) return *r;
  } else if (prefix == "co") {
    auto follows = [&](std::string_view x) { return s.startsWith(x, P); };
    if (follows("ag") || follows("ale") || follows("axia") || (follows("e") && s.isConsonant(P + 1)) ||
        (follows("h") && s.isVowel(P + 1)) || (follows("t") && s.isVowel(P + 1)) || follows("inci") || follows("ord") ||
        follows("operat") || follows("po") || follows("pro") || follows("sp") || follows("sig") || follows("wo"))
      return handOver(p, s, P);
  } else if (prefix == "ir" && s.startsWith("re", P)) {  // irregular
    return handOver(p, s, P);
  }
  if (s.findKey(0, P + 1, lists::shortCommonPrefixWords, false) != Stem::npos)  // dishonest, illegal
    return handOver(p, s, P);
  return kProcSuccess;
}

}  // namespace

int splitCommonPrefixes(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, p.morphStartMark, &p.morphEndMark);
    if (std::string_view prefix = prefixOf(s, kClearPrefixes); !prefix.empty()) return splitClearPrefix(p, s, prefix);
    if (std::string_view prefix = prefixOf(s, kShortPrefixes); !prefix.empty())
      return splitShortCommonPrefix(p, s, prefix);
    return kProcFailure;
  });
}

}  // namespace miravel::tts
