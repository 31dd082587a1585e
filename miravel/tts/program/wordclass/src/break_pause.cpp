// The break before a discourse marker or a closing form of address: its tone request and short pause.
#include "miravel/tts/program/wordclass/break_pause.h"

#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"

namespace miravel::tts {
namespace {

// setOff writes one of these two values to p.breakType: 2 for a listed marker phrase, 3 for an
// address at the sentence's end.
constexpr std::int32_t kMarkerTone = 2;
constexpr std::int32_t kAddressTone = 3;

// The tone request for the break and the short pause before the phrase.
int setOff(RuleProgram& p, MarkCell& s, std::int32_t tone) {
  assignVariable(p, p.breakType, tone);
  ShortCell ms(p.pause50Ms.value);
  text::setPauseDuration(p, s, ms);
  return kProcSuccess;
}

}  // namespace

int setBreakPauseByContext(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  // The order decides the tone: a phrase that passes both tests gets tone 2, because || stops at
  // the first success. If both fail, the question rule runs and its result is returned.
  return runProcedure(p, [&](RuleFrame&) {
    if (testDiscourseMarkerPhrase(p, phraseStart, phraseEnd) == kProcSuccess ||
        testAddressPhrase(p, phraseStart, phraseEnd) == kProcSuccess)
      return kProcSuccess;
    ShortCell kind(1);
    return text::setQuestionBreakPause(p, phraseStart, phraseEnd, kind);
  });
}

int testDiscourseMarkerPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const std::vector<Word> w = words::wordsBetween(p, phraseStart, phraseEnd);
    static constexpr int kLists[] = {lists::oneWordMarkers, lists::twoWordMarkers, lists::threeWordMarkers};
    // The word count picks the list, so two words read kLists[1]. The size checks must come first:
    // for an empty vector size() - 1 wraps around, and four words would index past the array.
    if (w.empty() || w.size() > 3 || !words::spanInList(p, w.front().start(), w.back().end(), kLists[w.size() - 1]))
      return kProcFailure;
    return setOff(p, phraseStart, kMarkerTone);
  });
}

int testAddressPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // The same words earlier in the sentence fail here, before the words are collected.
    if (!words::sameWordPosition(markNode(p, phraseEnd), markNode(p, p.sentenceEndMark))) return kProcFailure;
    const std::vector<Word> w = words::wordsBetween(p, phraseStart, phraseEnd);
    bool address = false;
    // A single word is looked up itself; of two words the second is looked up, in the list that
    // belongs to "my" or "your". Any other count leaves address false, and the test fails without
    // touching the tone or the pause.
    if (w.size() == 1) address = w[0].inList(lists::addressWords);
    else if (w.size() == 2 && w[0].is("my")) address = w[1].inList(lists::myAddressWords);
    else if (w.size() == 2 && w[0].is("your")) address = w[1].inList(lists::yourAddressWords);
    return address ? setOff(p, phraseStart, kAddressTone) : kProcFailure;
  });
}

}  // namespace miravel::tts
