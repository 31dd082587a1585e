// The fixture of the phonetic rules' tests: a started program with its parameter tracks, a sentence drawn
// with its phones, syllables and voice the way the pronunciation rules leave it, and the frame's word loop
// run over it.
//
//     Speech& s = speech("dot ten", {"1 d a t", "1 t E n"}, {"", "#{manner_of_artic=VC}"});
//
// One phone list per word: phone names separated by blanks, a digit starting each syllable with its stress
// key. `{field=value,...}` after a phone sets its fields. The second list gives the pause phones after each
// word (between it and the next word, or up to the end of the text after the last). Pause phones before the
// first word's first key stand before it, from the chart's start.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

// The fields of a voice record that the tests set.

class Speech {
 public:
  Speech(RuleProgram& p, std::string_view text, const std::vector<std::string>& words,
         const std::vector<std::string>& pauses);
  SentenceChart& chart() { return chart_; }
  // Draws the phones, syllables and voice tokens with the sentence, and builds the chart.
  bool build();
  const std::string& error() const { return error_; }

  // The node before phone k of word w (k = the word's phone count: after its last phone), and before
  // pause k after word w.
  SyncNode* phone(int w, int k) const;
  SyncNode* pause(int w, int k) const;
  // The node before leading pause k (k = their count: the first word's start).
  SyncNode* leading(int k) const;
  // The node name of the same, for the builder.
  std::string phoneName(int w, int k) const;
  std::string pauseName(int w, int k) const;
  // The node before the syllable token k of word w.
  SyncNode* syllable(int w, int k) const;

 private:
  struct Phone {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  struct WordLayout {
    std::vector<Phone> phones;
    std::vector<int> syllableStarts;  // phone index where each syllable starts
    std::vector<int> keys;
    std::vector<Phone> pauses;
  };
  bool parse(const std::string& layout, std::vector<Phone>& phones, std::vector<int>* starts, std::vector<int>* keys);
  RuleProgram& p_;
  mutable SentenceChart chart_;  // its builder names the nodes
  std::vector<WordLayout> words_;
  std::vector<Phone> leading_;                  // pauses before the first word
  std::vector<std::pair<int, int>> wordSpans_;  // character nodes of each word
  std::string error_;
};

class SpeechFixture : public ProgramFixture {
 protected:
  SpeechFixture() = default;
  explicit SpeechFixture(const SynthesisHooks& synthesis) : ProgramFixture(synthesis) {}
  // Sets up the output parameters on `tracks`, a table of the fixture's own unless a test set it first.
  void SetUp() override;
  void TearDown() override;

  // Draws the sentence with its phones on a fresh chart; `edit` may draw more (other fields, tokens)
  // before the chart is built.
  Speech& speech(const std::string& text, const std::vector<std::string>& words,
                 const std::vector<std::string>& pauses = {}, const std::function<void(Speech&)>& edit = {});
  // The chunk set-up of the phonetic rules on the drawn chart: times at 0, the sentence starting at the
  // first word, the chart start as the time origin.
  void startChunk();
  // The frame's synthesis of word i (its set-up, then each syllable's phases, then the flush after it).
  void speakWord(int i);
  // startChunk, then every word.
  void speakAll();

  // In place of the aspiration rules: every mark they are asked about is recorded in `asked`, and the
  // aspiration they give is `amp`.
  ScopedDouble<int(RuleProgram&, MarkCell&)> aspirationRules(std::vector<SyncNode*>& asked, std::int16_t amp);

  // The time between two nodes (the Ms keys between them).
  std::int32_t ms(SyncNode* a, SyncNode* b);
  // The time axis as the phones see it, left to right: "name:ms" for every phone, "+ms" for every gap
  // that holds time ("d:45 +30 a:140 +30 t:70").
  std::string timeline();
  // The keys of the Ms tokens between two nodes, separated by blanks ("45 10").
  std::string msTokens(SyncNode* a, SyncNode* b);
  // phoneStartMark and phoneEndMark around phone k of word w (its last phone: k = count - 1).
  void atPhone(int w, int k);
  // The points of a track, "time=value" separated by blanks (consumes them).
  std::string points(int track);

  ParamTrackTable* tracks = nullptr;
  std::unique_ptr<Speech> speech_;

 private:
  bool ownTracks_ = false;
};

}  // namespace miravel::tts::test
