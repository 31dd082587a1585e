// The name, a- and combining-form prefixes: which stems lose "a", "fitz", "mac", "mc", "o'", a combining
// form or a name prefix, decided mostly by word lists.
#include "miravel/tts/program/wordclass/name_prefixes.h"

#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace stems;

// Every prefix of these procedures goes to the prefix rule set as final: no short prefix follows it.
constexpr std::int16_t kFinal = 1;

constexpr std::string_view kFamilyPrefixes[] = {"fitz", "mac", "mc", "o'"};
constexpr std::string_view kCombiningForms[] = {"audio", "cardio", "chemo", "electro", "hydro", "nitro",
                                                "oxy",   "deoxy",  "ribo",  "radio",   "tele",  "thermo"};
constexpr std::string_view kSpanishNamePrefixes[] = {"czecho", "dela", "delos", "mary", "villa", "yama"};
constexpr std::string_view kNamePrefixes[] = {"andre", "bona", "des", "du", "la", "le", "love", "rose"};

// The "mac" rules once a syllable may follow it; P is the end of "mac".
int splitMac(RuleProgram& p, const Stem& s) {
  constexpr std::size_t P = 3;
  auto handOver = [&] {
    handPrefixOver(p, s, P, kFinal);
    return kProcSuccess;
  };
  if (s.isLower(P - 1) && s.isUpper(P))  // MacDonald
    return handOver();
  if (s.findKey(P, P + 3, lists::macNameParts, true) != Stem::npos)  // mackenzie
    return handOver();
  if (s.startsWith("ro", P))  // macro words are left to the later procedures
    return kProcFailure;
  std::string_view next = std::string_view(s.text()).substr(P, 1);
  if (next == "h" || next == "a" || next == "e" || next == "k")  // machine, macabre, mace, mack
    return kProcSuccess;
  if (s.findKey(0, P + 2, lists::macWordsKept, true) != Stem::npos) return kProcSuccess;
  return handOver();
}

// "dela", "delos", "mary", "villa" and the others of the first group; P is the prefix's end.
int splitSpanishNamePrefix(RuleProgram& p, const Stem& s, std::string_view prefix) {
  std::size_t P = prefix.size();
  const std::string& t = s.text();
  if (prefix == "villa" && P < t.size() && (t[P] == 'n' || t[P] == 'r' || t[P] == 'l') && s.isConsonant(P + 1))
    ++P;  // villarreal splits after "villar"
  if (prefix == "yama") {
    std::size_t vowel = P + s.consonantRun(P);
    if (s.isVowel(vowel) && vowel + 1 == s.size())  // yamada, yamaha
      return kProcSuccess;
  }
  if (!syllableFollows(p, s, P)) return kProcSuccess;
  if (s.findKey(0, P + 1, lists::namePrefixWordsKept, true) != Stem::npos)  // delaware, maryland, village
    return kProcSuccess;
  if (prefix == "dela" || prefix == "delos" || prefix == "villa")
    Word(p, p.wordStartMark, p.wordEndMark).set<"origin", "spnsh">();
  handPrefixOver(p, s, P, kFinal);
  return kProcSuccess;
}

// "des", "du", "la", "le" of French names: the origin and, from where the name ends, the plural.
int splitFrenchNamePrefix(RuleProgram& p, const Stem& s, std::size_t P) {
  if (s.size() < P + 3) return kProcFailure;
  std::size_t end = s.findKey(0, P + 3, lists::frenchPrefixNames, true);
  if (end == Stem::npos) return kProcFailure;
  Word word(p, p.wordStartMark, p.wordEndMark);
  word.set<"origin", "frnch">();
  if (chart::noTokenStartsOnChainBetween(s.node(end), markNode(p, p.morphEndMark), kStreamInp))
    word.set<"plural", "sing">();
  else if (s.endsWith("s")) {
    if (s.endsWith("es") && end + 2 == s.size()) word.set<"plural", "es">();
    else word.set<"plural", "s">();  // laportes: the name ends before the "s"
  }
  handPrefixOver(p, s, P, kFinal);
  return kProcSuccess;
}

}  // namespace

int splitAFitzMacPrefix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, p.morphStartMark, &p.morphEndMark);
    if (s.startsWith("a")) {
      // A negating "a" before a consonant and a stem of its list, at least five letters long.
      if (!s.isConsonant(1) || s.findKey(1, 6, lists::negatingAStems, false) == Stem::npos) return kProcFailure;
      handPrefixOver(p, s, 1, kFinal);
      return kProcSuccess;
    }
    std::string_view prefix = prefixOf(s, kFamilyPrefixes);
    if (prefix.empty()) return kProcFailure;
    if (!syllableFollows(p, s, prefix.size()))  // macs
      return kProcSuccess;
    if (prefix == "mac") return splitMac(p, s);
    handPrefixOver(p, s, prefix.size(), kFinal);
    return kProcSuccess;
  });
}

int splitCombiningForms(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* started = markNode(p, p.morphStartMark);
    for (;;) {
      Stem s(p, p.morphStartMark, &p.morphEndMark);
      std::string_view form = prefixOf(s, kCombiningForms);
      if (form.empty()) break;
      const std::size_t P = form.size();
      if (lookupMorphPronunciation(p, p.morphStartMark, p.morphEndMark) == kProcSuccess)
        return kProcSuccess;          // the rest of the stem is a known word
      if (!syllableFollows(p, s, P))  // audios
        return kProcSuccess;
      if (s.findKey(0, P + 1, lists::combiningFormWordsKept, false) != Stem::npos)  // electrode, ribose
        return kProcSuccess;
      SyncNode* before = markNode(p, p.morphStartMark);
      handPrefixOver(p, s, P, kFinal);
      // A form the rule set did not take would match again for ever.
      if (markNode(p, p.morphStartMark) == before) break;
    }
    return markNode(p, p.morphStartMark) != started ? kProcSuccess : kProcFailure;
  });
}

int splitNamePrefixes(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, p.morphStartMark, &p.morphEndMark);
    std::string_view prefix = prefixOf(s, kSpanishNamePrefixes);
    if (!prefix.empty()) return splitSpanishNamePrefix(p, s, prefix);
    prefix = prefixOf(s, kNamePrefixes);
    if (prefix.empty()) return kProcFailure;
    if (prefix == "des" || prefix == "du" || prefix == "la" || prefix == "le")
      return splitFrenchNamePrefix(p, s, prefix.size());
    if (s.findKey(0, prefix.size() + 3, lists::namePrefixNames, true) == Stem::npos)  // lovely
      return kProcFailure;
    handPrefixOver(p, s, prefix.size(), kFinal);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
