// The word-class test fixture: neighbour marks from the sentence's words, the driver over a phrase, and
// the words read back.
#include "phrase_fixture.h"
#include "miravel/tts/program/chart.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/wordclass.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

// The base fixture is set up first. The double then answers for text::markNeighbourWords, so rules
// that ask for neighbours get them from the test's chart, at whatever word wordStartMark holds at
// that moment. It ignores both ShortCell arguments.
void PhraseFixture::SetUp() {
  ProgramFixture::SetUp();
  installWordclassRules();
  neighbours_ = std::make_unique<ScopedDouble<int(RuleProgram&, ShortCell&, ShortCell&)>>(
      text::markNeighbourWords, [this](RuleProgram&, ShortCell&, ShortCell&) {
        onWord(wordStartingAt(markNode(p, p.wordStartMark)));
        return kProcSuccess;
      });
}

SentenceChart& PhraseFixture::words(std::string_view text) {
  chart = &sentence(text);
  for (int k = 0; k < chart->phraseCount(); ++k) setPhraseType(k, ".");
  return *chart;
}

// The type name is looked up among the field's value names. A name that matches none writes
// nothing and the phrase keeps its type.
void PhraseFixture::setPhraseType(int phrase, std::string_view type) {
  const StreamDesc& s = p.stream(kStreamIntonPhr);
  for (int v = 0; v < s.fields[chart::kPhraseType].valueCount; ++v)
    if (type == s.fields[chart::kPhraseType].valueNames[v])
      fieldSet(s, chart::kPhraseType, chart->phrase(phrase)->record, v);
}

// Compares nodes by identity, so a position inside a word does not count. Without a chart, a node
// or a match the result is -1, which onWord accepts.
int PhraseFixture::wordStartingAt(SyncNode* n) const {
  for (int i = 0; chart && n && i < chart->wordCount(); ++i)
    if (chart->wordStart(i) == n) return i;
  return -1;
}

// Searches from the last phrase back and takes the first one that the word does not precede. With
// three phrases and a word in the middle one, k=2 is rejected and k=1 returned.
int PhraseFixture::phraseOf(int word) const {
  for (int k = chart->phraseCount() - 1; k >= 0; --k)
    if (!chartPrecedes(p, chart->wordStart(word), chart->phraseStart(k))) return k;
  return 0;
}

void PhraseFixture::onWord(int i) {
  MarkCell* before[][2] = {{&p.prevWordStartMark, &p.prevWordEndMark},
                           {&p.prevWord2StartMark, &p.prevWord2EndMark},
                           {&p.prevWord3StartMark, &p.prevWord3EndMark}};
  MarkCell* after[][2] = {{&p.nextWordStartMark, &p.nextWordEndMark},
                          {&p.nextWord2StartMark, &p.nextWord2EndMark},
                          {&p.nextWord3StartMark, &p.nextWord3EndMark}};
  // All twelve neighbour marks are emptied first, so none survives from the previous word where
  // this one has no neighbour.
  for (int d = 0; d < 3; ++d)
    for (MarkCell* m : {before[d][0], before[d][1], after[d][0], after[d][1]}) setMarkNode(p, *m, nullptr);
  // With no word found, the neighbour marks stay empty and the current word's own marks are left
  // as they were.
  if (i < 0) return;
  setMarkNode(p, p.wordStartMark, chart->wordStart(i));
  setMarkNode(p, p.wordEndMark, chart->wordEnd(i));
  // Neighbours stop at the phrase boundary. For "a b| c" on word 1, the previous word is "a" and
  // the next marks stay empty, since "c" belongs to phrase 1.
  for (int d = 1; d <= 3; ++d) {
    if (i - d >= 0 && phraseOf(i - d) == phraseOf(i)) {
      setMarkNode(p, *before[d - 1][0], chart->wordStart(i - d));
      setMarkNode(p, *before[d - 1][1], chart->wordEnd(i - d));
    }
    if (i + d < chart->wordCount() && phraseOf(i + d) == phraseOf(i)) {
      setMarkNode(p, *after[d - 1][0], chart->wordStart(i + d));
      setMarkNode(p, *after[d - 1][1], chart->wordEnd(i + d));
    }
  }
}

// Starts the resume mark on the word itself, so that resumedAt can tell a moved mark from an
// untouched one.
void PhraseFixture::onWordResuming(int i) {
  onWord(i);
  setMarkNode(p, p.resumeWordStartMark, chart->wordStart(i));
}

// Gives "-" when the mark still stands on word i, and also when it is at no word's start.
std::string PhraseFixture::resumedAt(int i) {
  for (int k = 0; k < chart->wordCount(); ++k)
    if (k != i && markNode(p, p.resumeWordStartMark) == chart->wordStart(k))
      return Word(p, startOf(k), endOf(k)).letters();
  return "-";
}

// Packs everything into one string for a single comparison: answer 1 with levels 3 and 0 on "one
// can" reads "1 one:3 can:0 @-".
std::string PhraseFixture::outcome(int answer, int i) {
  return std::to_string(answer) + " " + levels() + " @" + resumedAt(i);
}

int PhraseFixture::runPhrase(int phrase) {
  MarkCell a = chart->mark(chart->phraseStart(phrase)), b = chart->mark(chart->phraseEnd(phrase));
  return wordclass::runWordClassRules(p, a, b);
}

std::int16_t PhraseFixture::level(int i) {
  return static_cast<std::int16_t>(Word(p, startOf(i), endOf(i)).field<"stress_level">());
}

std::string PhraseFixture::levels() {
  std::string out;
  for (int i = 0; i < chart->wordCount(); ++i)
    out += (i ? " " : "") + Word(p, startOf(i), endOf(i)).letters() + ":" + std::to_string(level(i));
  return out;
}

// A field that is unknown or has no value names gives "?".
std::string PhraseFixture::valueOf(int i, std::string_view field) {
  const StreamDesc& s = p.stream(kStreamWord);
  for (int f = 0; f < s.fieldCount; ++f)
    if (field == s.fields[f].name && s.fields[f].valueNames)
      return s.fields[f].valueNames[fieldGet(s, f, chart->word(i)->record)];
  return "?";
}

std::string PhraseFixture::phones(int i) {
  const StreamDesc& s = p.stream(kStreamPhone);
  std::string out;
  SyncNode* end = chart->wordEnd(i);
  // A node may lie outside the phone stream, or its phone link may lead to another sync node
  // instead of a token; both are skipped. Each phone is read at the node where it begins, so it
  // appears once.
  for (SyncNode* n = chart->wordStart(i); n && n != end; n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync)
      out += (out.empty() ? "" : " ") +
             std::string(s.fields[0].valueNames[fieldGet(s, 0, asToken(n->fwd[kStreamPhone])->record)]);
  return out;
}

}  // namespace miravel::tts::test
