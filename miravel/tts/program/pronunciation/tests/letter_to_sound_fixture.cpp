// The shared fixture of the letter-to-sound tests: words drawn as root morphs without phones.
#include "letter_to_sound_fixture.h"

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

// Clears the flags that rules or an earlier word may have set, so a test can draw several words in
// turn and any flag it wants must be set after this call.
void LetterToSoundFixture::drawWord(std::string_view word, const std::vector<int>& morphs) {
  drawText(word);
  onWord(0);
  p.originClass.value = 0;
  p.forceInitialSecondary.value = 0;
  p.classicalOrigin.value = 0;
  p.rePrefixFlag.value = 0;
  // With 2 here the stage clears originClass; 1 lets a class set by a test survive.
  p.rootLookupState.value = 1;
  p.dictionaryLookupFlag.value = 0;
  int at = 0;
  std::vector<std::pair<int, int>> pieces;
  // Letter counts become half-open ranges: {3, 3} on "hottop" gives [0, 3) and [3, 6).
  for (int n : morphs) {
    pieces.push_back({at, at + n});
    at += n;
  }
  if (pieces.empty()) pieces.push_back({0, static_cast<int>(word.size())});
  for (auto [from, to] : pieces) {
    MarkCell a = letter(from), b = letter(to);
    // A single piece relies on the root morph that drawText leaves over the word.
    if (pieces.size() > 1) {
      const int r = runProcedure(p, [&](RuleFrame&) {
        ShortCell root(static_cast<std::int16_t>(names::value<"morph", "name", "root">));
        setSpan(p, a, b);
        return insertValueToken(p, kStreamMorph, root, 0) == 0 ? kProcSuccess : kProcFailure;
      });
      ASSERT_EQ(r, kProcSuccess);
    }
    // The stage skips a root without this "no" mark, so each piece needs it.
    setMorphField(a, b, names::field<"morph", "phonesAssigned">, names::value<"morph", "phonesAssigned", "no">);
  }
}

void LetterToSoundFixture::setMorphField(const MarkCell& a, const MarkCell& b, int field, std::int32_t value) {
  const int r = runProcedure(p, [&](RuleFrame&) {
    setSpan(p, a, b);
    return setEnumFieldInSpan(p, kStreamMorph, field, value, 0) == 0 ? kProcSuccess : kProcFailure;
  });
  // A failed assertion returns from this helper only; the caller runs on.
  ASSERT_EQ(r, kProcSuccess);
}

std::string LetterToSoundFixture::convert(std::string_view word, const std::vector<int>& morphs) {
  drawWord(word, morphs);
  // Taken after drawing, since the marks must lie on the new word.
  MarkCell a = wordStart(0), b = wordEnd(0);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess) << word;
  EXPECT_TRUE(stackAtBase(p)) << word;
  return phones(0);
}

std::string LetterToSoundFixture::flags() {
  std::string out;
  if (p.originClass.value != 0) out += "origin=" + std::to_string(p.originClass.value);
  if (p.forceInitialSecondary.value != 0) out += std::string(out.empty() ? "" : " ") + "secondary";
  return out;
}

// k may equal the word's length, as drawWord uses it for the end of the last piece.
MarkCell LetterToSoundFixture::letter(int k) { return mark(charNode(k)); }

}  // namespace miravel::tts::test
