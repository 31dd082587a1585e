// The fixture of the tests of the phone-context rules: a phone of a drawn word with its reset targets, a rule
// run on it, and its targets read back.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {

class PhoneTargetsFixture : public SpeechFixture {
 protected:
  void SetUp() override {
    SpeechFixture::SetUp();
    initTokenData(p, p.currentVoice, 1);  // the default voice
  }
  void voice(int field, std::int32_t value) { fieldSet(p.stream(kStreamKlatt), field, p.currentVoice.rec, value); }

  // Draws the words (one phone list each, the text made up to match), puts the current phone on phone k of
  // word w, lasting `ms` from 1000, and resets its targets.
  void at(const std::vector<std::string>& words, int w, int k, std::int32_t ms = 80,
          const std::vector<std::string>& pauses = {}) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) text += (i ? " w" : "w") + std::to_string(i);
    speech(text, words, pauses);
    initTokenData(p, p.currentVoice, 1);
    atPhone(w, k);
    // The word's span: from its first phone to the end of its last.
    int count = 0;
    for (std::size_t i = 0; i < words[w].size();) {
      std::size_t j = words[w].find(' ', i);
      std::string item = words[w].substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (!item.empty() && !std::isdigit(static_cast<unsigned char>(item[0]))) ++count;
      i = j == std::string::npos ? words[w].size() : j + 1;
    }
    setMarkNode(p, p.wordSpanStartMark, speech_->phone(w, 0));
    setMarkNode(p, p.wordSpanEndMark, speech_->phone(w, count));
    p.phoneStartMs.value = 1000;
    p.phoneEndMs.value = p.tailEndMs.value = 1000 + ms;
    resetPhoneTargets(p);
  }
  void at(const std::string& word, int k, std::int32_t ms = 80, const std::string& pauses = "") {
    at(std::vector<std::string>{word}, 0, k, ms, {pauses});
  }

  // "start/end" of a pair of targets.
  static std::string pair(const ShortCell& a, const ShortCell& b) {
    return std::to_string(a.value) + "/" + std::to_string(b.value);
  }
  // F1, F2 and F3 as "f1s/f1e f2s/f2e f3s/f3e".
  std::string formants() const {
    return pair(p.f1Start, p.f1End) + " " + pair(p.f2Start, p.f2End) + " " + pair(p.f3Start, p.f3End);
  }
};

}  // namespace miravel::tts::test
