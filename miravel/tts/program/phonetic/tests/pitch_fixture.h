// The fixture of the pitch tests: the default voice and one syllable "ta" on a time axis of its own (50 ms
// before the t, the t 100 ms, the a 200 ms), the syllable and its timing span from the t to the end of the a,
// its nucleus the a, starting at 1000 ms, the first of its phrase.
#pragma once

#include "miravel/tts/program/phonetic/pitch_model.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {

class PitchFixture : public SpeechFixture {
 protected:
  void SetUp() override {
    SpeechFixture::SetUp();
    initTokenData(p, p.currentVoice, 1);
  }
  void voice(int field, std::int32_t value) { fieldSet(p.stream(kStreamKlatt), field, p.currentVoice.rec, value); }

  void syllable() {
    speech("ta", {"1 t a"}, {}, [](Speech& s) {
      s.chart().builder().add("Ms",
                              "^ 50 " + s.phoneName(0, 0) + " 100 " + s.phoneName(0, 1) + " 200 " + s.phoneName(0, 2));
    });
    initTokenData(p, p.currentVoice, 1);
    for (MarkCell* m : {&p.syllableStartMark, &p.timingStartMark}) setMarkNode(p, *m, speech_->phone(0, 0));
    for (MarkCell* m : {&p.syllableEndMark, &p.timingEndMark, &p.nucleusEndMark})
      setMarkNode(p, *m, speech_->phone(0, 2));
    setMarkNode(p, p.nucleusStartMark, speech_->phone(0, 1));
    p.syllableStartMs.value = 1000;
    p.syllableInPhrase.value = 1;
    p.lastPointTime.value = 0;
    p.phraseSyllableCount.value = 10;
    computePitchSettings(p);
  }
};

}  // namespace miravel::tts::test
