// The voicing amplitude of the vowel: by its quality and context, then lowered by stress and by the place of
// the syllable in its phrase; and the aspiration of an [h] by the phone it breathes into.
#include "miravel/tts/program/phonetic/vowel_voicing.h"
#include "miravel/tts/program/phonetic/onset_aspiration.h"
#include "phone_targets_fixture.h"

namespace miravel::tts::test {
namespace {

class VowelVoicingTest : public PhoneTargetsFixture {
 protected:
  struct Syllable {
    std::vector<std::string> words;
    int w, k;           // the nucleus
    int nucleusLength;  // its phones
    bool phraseFinal;   // the syllable ends the phrase
    std::int16_t key, level, phraseClass, firstWord;
  };
  std::int16_t tract = 0;
  // vowelAv and vowelEndAv of the syllable's nucleus, "av/end".
  std::string voicing(const Syllable& s) {
    at(s.words, s.w, s.k, 150);
    voice(chart::kKlattVocalTract, tract);
    setMarkNode(p, p.nucleusStartMark, speech_->phone(s.w, s.k));
    setMarkNode(p, p.nucleusEndMark, speech_->phone(s.w, s.k + s.nucleusLength));
    setMarkNode(p, p.syllableEndMark, markNode(p, p.wordSpanEndMark));
    const int last = static_cast<int>(s.words.size()) - 1;
    SyncNode* end = s.phraseFinal ? markNode(p, p.wordSpanEndMark) : speech_->phone(last, 1);
    setMarkNode(p, p.intonPhraseEndMark, end);
    p.syllableStress.value = s.key;
    p.wordStressLevel.value = s.level;
    p.phraseTypeClass.value = s.phraseClass;
    p.isPhraseFirstWord.value = s.firstWord;
    EXPECT_EQ(phoneContextB(p), kProcSuccess);
    return std::to_string(p.vowelAv.value) + "/" + std::to_string(p.vowelEndAv.value);
  }
};

TEST_F(VowelVoicingTest, TheVowelsVoicingFollowsItsQualityStressAndPlace) {
  struct Case {
    Syllable s;
    const char* expected;
  } cases[] = {
      // a stressed u inside a statement: 59/57, nothing taken off
      {{{"1 b u d", "1 a t"}, 0, 1, 1, false, 1, 1, 13, 0}, "59/57"},
      // the same u as the last syllable of the statement
      {{{"1 a t", "1 b u d"}, 1, 1, 1, true, 1, 1, 13, 0}, "57/53"},
      // a question never takes the statement's end lowering; phrase class 25 neither
      {{{"1 a t", "1 b u d"}, 1, 1, 1, true, 1, 1, 14, 0}, "59/57"},
      {{{"1 a t", "1 b u d"}, 1, 1, 1, true, 1, 1, 25, 0}, "59/57"},
      // an unstressed x after a stressed syllable, not at the word's end: 51 - 1, then a schwa's 1 and 2
      {{{"1 b a 0 d x d"}, 0, 3, 1, false, 0, 1, 13, 1}, "49/46"},
      // syllabic n: 55, schwa rows; syllabic m: 55, the other rows
      {{{"1 b a 0 t n"}, 0, 3, 1, false, 0, 1, 13, 1}, "54/51"},
      {{{"1 b a 0 t m"}, 0, 3, 1, false, 0, 1, 13, 1}, "52/48"},
      // a vowel followed by r in its nucleus: the end 4 below
      {{{"1 b a r d"}, 0, 1, 2, false, 1, 1, 13, 1}, "50/46"},
      {{{"1 b c y"}, 0, 1, 1, false, 1, 1, 13, 1}, "56/54"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(voicing(c.s), c.expected) << c.s.words.back() << " phone " << c.s.k << " class " << c.s.phraseClass;
  // A female tract's syllabic nasal is 2 quieter.
  tract = 1;
  EXPECT_EQ(voicing({{"1 b a 0 t n"}, 0, 3, 1, false, 1, 1, 13, 1}), "53/51");
}

TEST_F(VowelVoicingTest, AnHIsBreathedByThePhoneItPrecedes) {
  struct Case {
    const char* word;
    std::int16_t tilt, tract;
    std::int16_t expected;
  } cases[] = {
      // The table's amplitude, 15 dB above it, and 8 dB more before a back vowel.
      {"1 a{stress=1}", 0, 0, 40 + 15},   // a low vowel
      {"1 a", 0, 0, 37 + 15},             // unstressed
      {"1 a", 0, 1, 35 + 15},             // and a female tract
      {"1 i{stress=1}", 20, 0, 32 + 15},  // front: 42 - 10
      {"1 u{stress=1}", 20, 0, 40 + 23},  // back, high: 46 - 6
      {"1 A{stress=1}", 15, 0, 32 + 15},  // 15 x 5 / 10 = 7
      {"1 y{stress=1}", 10, 0, 35 + 15},
  };
  for (const Case& c : cases) {
    at(c.word, 0);
    p.voiceTiltDb.value = c.tilt;
    voice(chart::kKlattVocalTract, c.tract);
    EXPECT_EQ(phoneContextD(p, p.phoneStartMark), kProcSuccess);
    EXPECT_EQ(p.aspirationAmp.value, c.expected) << c.word << " tilt " << c.tilt;
  }
  // With no phone after the position: the last row, and no stress to test.
  at("1 a", 0);
  p.voiceTiltDb.value = 10;
  voice(chart::kKlattVocalTract, 0);
  EXPECT_EQ(phoneContextD(p, p.phoneEndMark), kProcSuccess);
  EXPECT_EQ(p.aspirationAmp.value, 43 + 23);
}

}  // namespace
}  // namespace miravel::tts::test
