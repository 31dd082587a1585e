// The shared fixture of the suffix analysis tests.
#include "suffix_fixture.h"

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/text/text.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

// Stands in for the two services the suffix analysis calls out to, and prepares words for it to
// split. SetUp installs both doubles, which log their calls in endings and asked. bareWord then
// draws a word with no morph over it and resets the stage variables and both logs. After the
// analysis has run, outcome and stem read the result back from the chart and the marks.
void SuffixFixture::SetUp() {
  MorphFixture::SetUp();
  installTextRules();
  suffixSet_ = std::make_unique<ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>>(
      exceptions::suffixRuleSet, [this](RuleProgram& p, MarkCell& from, MarkCell& to) {
        endings.push_back(lettersOf(p, from, to));
        const StreamDesc& m = p.stream(kStreamMorph);
        ShortCell suf(static_cast<std::int16_t>(findValueName(m.fields[0], "suf")));
        return runProcedure(p, [&](RuleFrame&) {
          setSpan(p, from, to);
          return insertValueToken(p, kStreamMorph, suf, 0) == 0 ? kProcSuccess : kProcFailure;
        });
      });
  lookup_ = std::make_unique<ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>>(
      wordclass::lookupMorphPronunciation, [this](RuleProgram& p, MarkCell& from, MarkCell& to) {
        // One lookup per arming: the flag is cleared before the answer, so a second call fails and
        // logs nothing until the flag is set again.
        if (p.dictionaryLookupFlag.value == 0) return kProcFailure;
        p.dictionaryLookupFlag.value = 0;
        std::string letters = lettersOf(p, from, to);
        asked.push_back(letters);
        return known.count(letters) ? kProcSuccess : kProcFailure;
      });
}

void SuffixFixture::bareWord(std::string_view text) {
  word(text);
  int r = runProcedure(p, [&](RuleFrame&) {
    setSpan(p, p.wordStartMark, p.wordEndMark);
    return deleteSpan(p, kStreamMorph, 0) == 0 ? kProcSuccess : kProcFailure;
  });
  ASSERT_EQ(r, kProcSuccess) << text;
  p.forceStemSplit.value = 0;
  p.suffixFound.value = 0;
  p.dictionaryLookupFlag.value = 1;
  p.rootSplitAllowed.value = 1;
  p.rootLookupState.value = 1;
  p.wordFromUserDictionary.value = 0;
  p.rootMorphRequest.value = 0;
  p.suffixStripped.value = 0;
  p.pluralFlag.value = 0;
  p.finalERepairMode.value = p.undoubleAllowed.value = p.finalYRepairAllowed.value = 0;
  // Only the logs are emptied; known keeps its stems from the previous word, so a table of cases
  // must assign it each time.
  asked.clear();
  endings.clear();
}

std::string SuffixFixture::outcome() {
  std::string out = morphs();
  // Origin 0 adds nothing, so an expected text without a second part also asserts that no origin
  // was set.
  std::int32_t origin = Word(p, p.wordStartMark, p.wordEndMark).field<"origin">();
  if (origin != 0)
    out += std::string(" ") + p.stream(kStreamWord).fields[names::field<"word", "origin">].valueNames[origin];
  return out;
}

std::string SuffixFixture::stem() { return lettersOf(p, p.morphStartMark, p.morphEndMark); }

}  // namespace miravel::tts::test
