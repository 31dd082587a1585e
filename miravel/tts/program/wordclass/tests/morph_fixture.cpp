// The shared fixture and doubles of the morph, prefix and dictionary rule tests.
#include "morph_fixture.h"

#include <memory>

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/wordclass.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

// Prepares words for the morph, prefix and dictionary rules, shows the morphs they leave, and
// replaces the rule sets they call with recording doubles. The base set-up runs first, then the
// word classification rules are installed on top. A test must call word() before the other chart
// helpers, since they work on the sentence it stores. expectSegmentations joins the parts: doubles
// in place, word drawn, flags cleared, procedure run, morphs compared.
void MorphFixture::SetUp() {
  ProgramFixture::SetUp();
  installWordclassRules();
}

SentenceChart& MorphFixture::word(std::string_view text, int i) {
  chart = &sentence(text);
  onWord(i);
  return *chart;
}

// Word and morph marks get the same nodes, so a procedure starts with the whole word as its
// current morph.
void MorphFixture::onWord(int i) {
  setMarkNode(p, p.wordStartMark, chart->wordStart(i));
  setMarkNode(p, p.morphStartMark, chart->wordStart(i));
  setMarkNode(p, p.wordEndMark, chart->wordEnd(i));
  setMarkNode(p, p.morphEndMark, chart->wordEnd(i));
}

// Steps over k letter tokens from the word's start, so k = 2 in "record" lands before the "c". The
// walk has no bound of its own: k must not exceed the word's length.
MarkCell MorphFixture::at(int i, int k) {
  SyncNode* n = chart->wordStart(i);
  for (int step = 0; step < k; ++step) n = asToken(n->fwd[kStreamInp])->end;
  return mark(n);
}

// Walks the nodes of the word, gathering letters until a node of the morph stream closes the
// group. A final "s" split off with key "suf" and type "s" comes out as "s:suf/s".
std::string MorphFixture::morphs(int i) {
  const StreamDesc& m = p.stream(kStreamMorph);
  auto name = [&](int field, std::int32_t v) { return std::string(m.fields[field].valueNames[v]); };
  std::string out, label = "-", letters;
  // Writes nothing when no letters are pending, so the boundary at the word's start adds no empty
  // entry.
  auto flush = [&] {
    if (!letters.empty()) out += (out.empty() ? "" : " ") + letters + ":" + label;
    letters.clear();
  };
  SyncNode* end = chart->wordEnd(i);
  for (SyncNode* n = chart->wordStart(i); n && n != end;) {
    if (n->takesPart(kStreamMorph)) {
      // Must come before the label changes, as the letters gathered so far belong to the previous
      // morph.
      flush();
      ChartNode* link = n->fwd[kStreamMorph];
      label = "-";
      // A link to a sync instead of a token means that no morph covers what follows, and the label
      // stays "-".
      if (link && !link->isSync) {
        const std::uint8_t* r = asToken(link)->record;
        label = name(0, fieldGet(m, 0, r));
        for (int f : {1, 2})
          if (std::int32_t v = fieldGet(m, f, r); v != 0) label += "/" + name(f, v);
      }
    }
    ChartNode* letter = n->takesPart(kStreamInp) ? n->fwd[kStreamInp] : nullptr;
    if (letter && !letter->isSync) {
      letters += inpLetters(p, n, asToken(letter)->end);
      n = asToken(letter)->end;
    } else {
      // No letter starts at this node, so the walk moves to the next node in the chain to keep
      // advancing.
      n = n->chainNext;
    }
  }
  // The loop stops at the word's end without visiting it, so the last group is written here.
  flush();
  return out;
}

// Works inside a rule frame through runProcedure, as the rules themselves do.
void MorphFixture::splitMorph(int i, int from, int to, std::string_view key, std::string_view type,
                              std::string_view phonesAssigned) {
  const StreamDesc& m = p.stream(kStreamMorph);
  MarkCell a = at(i, from), b = at(i, to);
  int r = runProcedure(p, [&](RuleFrame&) {
    ShortCell k(static_cast<std::int16_t>(findValueName(m.fields[0], key)));
    // The span is set again before each of the three steps, so none depends on what the step
    // before left. The token is inserted first because the two fields are then written on it.
    setSpan(p, a, b);
    if (insertValueToken(p, kStreamMorph, k, 0) != 0) return kProcFailure;
    setSpan(p, a, b);
    setEnumFieldInSpan(p, kStreamMorph, 1, findValueName(m.fields[1], type), 0);
    setSpan(p, a, b);
    setEnumFieldInSpan(p, kStreamMorph, 2, findValueName(m.fields[2], phonesAssigned), 0);
    return kProcSuccess;
  });
  ASSERT_EQ(r, kProcSuccess) << "cannot split a morph at " << from << ".." << to;
}

void MorphFixture::expectSegmentations(int (*procedure)(RuleProgram&), std::span<const Segmentation> cases) {
  for (const Segmentation& c : cases) {
    // Fresh doubles for each word, and the flags are cleared below, so no case sees what an
    // earlier one left.
    PrefixSetDoubles prefixes(p);
    word(c.word);
    p.dictionaryLookupFlag.value = 0;
    p.rePrefixFlag.value = 0;
    EXPECT_EQ(procedure(p), c.answer) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

std::string lettersOf(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  return inpLetters(p, markNode(p, a), markNode(p, b));
}

PrefixSetDoubles::PrefixSetDoubles(RuleProgram&)
    : set7_(exceptions::prefixRuleSet,
            [this](RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& mode) {
              std::string prefix = lettersOf(p, start, end);
              if (prefix == "supra") return kProcFailure;
              // Noted before the insertion, so the prefix is listed whatever insertAffixMorph
              // answers; "supra" has already been refused and is not listed.
              taken.push_back(prefix);
              return wordclass::insertAffixMorph(p, start, end, mode);
            }),
      set8_(exceptions::shortPrefixRuleSet, [this](RuleProgram& p, MarkCell& start, MarkCell& end) {
        taken.push_back(lettersOf(p, start, end));
        // Set 8 is called without a mode, so the double supplies 0, where set 7 passes on its
        // caller's.
        ShortCell mode(0);
        return wordclass::insertAffixMorph(p, start, end, mode);
      }) {}

// The word sets are moved into members because the doubles refer to them, and to this object, long
// after the constructor returns.
DictionaryDoubles::DictionaryDoubles(RuleProgram&, Words set23, Words general, Words set4, Words set22, Words set5)
    : set23_(std::move(set23)),
      general_(std::move(general)),
      set4_(std::move(set4)),
      set22_(std::move(set22)),
      set5_(std::move(set5)),
      homographs_(exceptions::homographRuleSet, [this](RuleProgram& p, MarkCell& from, MarkCell& to, MarkCell&,
                                                       MarkCell&) { return answer(p, 4, set4_, from, to); }) {
  auto add = [&](auto& entry, int set, const Words* words) {
    sets_.push_back(std::make_unique<Set>(entry, [this, set, words](RuleProgram& p, MarkCell& from, MarkCell& to) {
      return answer(p, set, *words, from, to);
    }));
  };
  // Static for the same reason: the name sets keep a pointer to it. They know no word, yet asking
  // them is still recorded.
  static const Words none;
  add(exceptions::priorityExceptionRuleSet, 23, &set23_);
  add(exceptions::exceptionRuleSetAC, 13, &general_);
  add(exceptions::exceptionRuleSetDF, 14, &general_);
  add(exceptions::exceptionRuleSetGO, 15, &general_);
  add(exceptions::exceptionRuleSetPR, 16, &general_);
  add(exceptions::exceptionRuleSetST, 17, &general_);
  add(exceptions::exceptionRuleSetUZ, 18, &general_);
  add(exceptions::personNameRuleSet, 11, &none);
  add(exceptions::placeNameRuleSet, 12, &none);
  add(exceptions::functionWordExceptionRuleSet, 22, &set22_);
  add(exceptions::contextWordRuleSet, 5, &set5_);
}

int DictionaryDoubles::answer(RuleProgram& p, int set, const Words& words, MarkCell& from, MarkCell& to) {
  // Recorded before any check, so refused lookups show up in `asked` as well; `found` changes only
  // on a hit.
  asked.push_back(set);
  std::string letters = lettersOf(p, from, to);
  // The general dictionary is split by initial letter: a-c, d-f, g-o, p-r, s-t, u-z.
  static constexpr char kFirst[] = {'a', 'd', 'g', 'p', 's', 'u', '{'};
  // Each of sets 13 to 18 takes initials from its own entry up to, but not including, the next
  // one. "record" passes for set 16, as "r" lies from "p" to before "s", and fails for set 15,
  // which ends before "p". The "{" follows "z" in ASCII and closes the last range.
  if (set >= 13 && set <= 18 && (letters.empty() || letters[0] < kFirst[set - 13] || letters[0] >= kFirst[set - 12]))
    return kProcFailure;
  if (!words.count(letters)) return kProcFailure;
  found = set;
  return kProcSuccess;
}

}  // namespace miravel::tts::test
