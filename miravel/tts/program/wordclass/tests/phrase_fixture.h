// What the word-class driver's tests share: the word classification rules installed, neighbour marks set
// from the sentence's own words and phrases (the text rules that set them are not linked here), a
// phrase run through the driver, and the words' stress levels and fields in one line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

// A body run on one word of a sentence: the answer it gives and the word's stress level after it.
struct LevelCase {
  const char* text;
  int word;
  int answer;
  std::int16_t level;
};

class PhraseFixture : public ProgramFixture {
 protected:
  void SetUp() override;

  // Draws the sentence; its phrases are statements ("."), or of type `type` where given for phrase 0.
  SentenceChart& words(std::string_view text);
  void setPhraseType(int phrase, std::string_view type);
  // The current word is word i, with up to three neighbours on each side inside its phrase.
  void onWord(int i);
  // The current word is word i, and the driver would go on from its start.
  void onWordResuming(int i);
  // The letters of the word resumeWordStartMark starts; "-" when that is word i itself or no word.
  std::string resumedAt(int i);
  // What a body left, in one line: its answer, the levels and where the driver resumes ("0 a:0 b:3 @a").
  std::string outcome(int answer, int i);
  // Runs the driver over phrase `phrase` of the sentence drawn last.
  int runPhrase(int phrase = 0);
  // Each word with its stress level: "you:0 are:-1".
  std::string levels();
  // Word i's value of an enumerated word field, by name.
  std::string valueOf(int i, std::string_view field);
  std::int16_t level(int i);
  // The phone keys between the start of word i and its end: "h A f".
  std::string phones(int i);
  MarkCell startOf(int i) { return chart->mark(chart->wordStart(i)); }
  MarkCell endOf(int i) { return chart->mark(chart->wordEnd(i)); }

  SentenceChart* chart = nullptr;

 private:
  int phraseOf(int word) const;
  int wordStartingAt(SyncNode* n) const;
  std::unique_ptr<ScopedDouble<int(RuleProgram&, ShortCell&, ShortCell&)>> neighbours_;
};

}  // namespace miravel::tts::test
