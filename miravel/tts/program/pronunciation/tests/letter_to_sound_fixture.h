// What the letter-to-sound tests share: a word drawn as one root morph (or several) without dictionary
// phones, converted by the stage, and read back as its phones and the flags the rules set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pronunciation_fixture.h"

namespace miravel::tts::test {

class LetterToSoundFixture : public PronunciationFixture {
 protected:
  // Draws `word` as word 0: one root morph marked `no`, or one per piece of `morphs` (letter counts).
  void drawWord(std::string_view word, const std::vector<int>& morphs = {});
  // Draws and converts the word; its phones.
  std::string convert(std::string_view word, const std::vector<int>& morphs = {});
  // The flags the letter rules set, as "origin=N secondary" (empty when none is set).
  std::string flags();
  // Sets an enum field of the morphs from a to b.
  void setMorphField(const MarkCell& a, const MarkCell& b, int field, std::int32_t value);
  // A mark before letter k of word 0.
  MarkCell letter(int k);
};

}  // namespace miravel::tts::test
