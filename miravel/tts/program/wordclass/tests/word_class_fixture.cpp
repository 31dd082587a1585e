// The shared fixture of the word-class tests and the segmentation that keeps a test's morphs.
#include "word_class_fixture.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/text/text.h"
#include "miravel/tts/program/word.h"

namespace miravel::tts::test {

void WordClassFixture::SetUp() {
  MorphFixture::SetUp();
  installTextRules();
}

SentenceChart& WordClassFixture::draw(std::string_view text, int i) {
  SentenceChart& s = word(text, i);
  setMarkNode(p, p.sentenceStartMark, s.wordStart(0));
  setMarkNode(p, p.sentenceEndMark, s.wordEnd(s.wordCount() - 1));
  setMarkNode(p, p.unitAnchorMark, s.node(0));
  return s;
}

SentenceChart& WordClassFixture::draw(std::string_view text, int i, const Splits& splits) {
  SentenceChart& s = draw(text, i);
  // The splits run in the order given, each with its offsets counted in letters of word i, and
  // only after the marks have been set on the drawn sentence.
  for (const auto& [from, to, key, type] : splits) splitMorph(i, from, to, key, type);
  return s;
}

void WordClassFixture::endInSMorph(int i, int letters) {
  if (letters <= 0) return;
  // For "dogs" with letters 1 the length is 4, so letters 3 to 4 become the s morph; letters must
  // not exceed the word's length, or the start would be negative.
  const int length = static_cast<int>(lettersOf(p, startOf(i), endOf(i)).size());
  splitMorph(i, length - letters, length, "suf", "s");
}

void WordClassFixture::expectContextCases(int (*test)(RuleProgram&), std::initializer_list<ContextCase> cases,
                                          const std::function<void(const ContextCase&)>& prepare) {
  for (const ContextCase& c : cases) {
    draw(c.text, c.word);
    endInSMorph(c.word, c.sMorph);
    // The preparation sees the finished chart and may change it: the dump it is compared with is
    // taken later. The case's pass is set afterwards and so overrides a pass set here.
    if (prepare) prepare(c);
    pass(c.pass);
    const std::string before = chartDump(p);
    EXPECT_EQ(test(p), c.answer) << c.text << " (pass " << c.pass << ")";
    EXPECT_EQ(chartDump(p), before) << c.text;  // a test changes no field
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

std::string WordClassFixture::valueOf(int i, std::string_view field) {
  const StreamDesc& word = p.stream(kStreamWord);
  const int f = findField(word, std::string(field).c_str());
  // The stored value is an index into the field's value names, so the field must exist in the word
  // stream and have such names.
  return word.fields[f].valueNames[fieldGet(word, f, chart->word(i)->record)];
}

std::string WordClassFixture::classOf(int i) {
  return valueOf(i, "category") + " " + valueOf(i, "subcat") + " " + valueOf(i, "number");
}

int WordClassFixture::stressOf(int i) { return Word(p, startOf(i), endOf(i)).field<"stress_level">(); }

// The lambda holds this object's address, so the object must stay where it was built while the
// double is installed.
KeptSegmentation::KeptSegmentation()
    : double_(wordclass::segmentMorphs, [this](RuleProgram& p) {
        ++calls;
        const StreamDesc& m = p.stream(kStreamMorph);
        SyncNode* end = markNode(p, p.wordEndMark);
        for (SyncNode* n = markNode(p, p.morphStartMark); n && n != end; n = n->chainNext) {
          ChartNode* link = n->takesPart(kStreamMorph) ? n->fwd[kStreamMorph] : nullptr;
          // Only a token has a record to read, so nodes without a morph token starting at them are
          // passed over.
          if (!link || link->isSync) continue;
          const std::uint8_t* r = asToken(link)->record;
          const std::string type = m.fields[1].valueNames[fieldGet(m, 1, r)];
          if (std::string(m.fields[0].valueNames[fieldGet(m, 0, r)]) == "suf" &&
              (type == "s" || type == "ing" || type == "ed")) {
            // The node where the suffix begins is also the stem's end. Stopping here lets the
            // first match win; with no match morphEndMark keeps its place.
            setMarkNode(p, p.morphEndMark, n);
            break;
          }
        }
        return kProcSuccess;
      }) {}

}  // namespace miravel::tts::test
