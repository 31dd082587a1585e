// What the tests of the pronunciation rules share: the rules installed, a sentence whose words carry the
// phones, morphs and syllables a case needs (written with the runtime's own edits, as the stages write
// them), a text drawn character by character as the input gave it, and the phones, syllables and fields
// read back in one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

// The pronunciation text written to "sprout" since the last call.
std::string takeSproutText(RuleProgram& p);

class PronunciationFixture : public ProgramFixture {
 protected:
  void SetUp() override;

  // Draws the sentence (SentenceChart's notation) and gives word i the phones of layouts[i] (an empty
  // layout leaves the word without phones). A layout is blank-separated phone names, where "|pre", "|root",
  // "|suf" or "|suf:TYPE" begins a morph (the first at the word's start, replacing the word's root) and
  // ".N" begins a syllable with the key N (each runs to the next one or the word's end):
  //     "|root .1 k A t |root .0 b c t"
  SentenceChart& draw(std::string_view text, const std::vector<std::string>& layouts = {});
  // Gives word i of the chart drawn last the phones, morphs and syllables of `layout`.
  void givePhones(int i, const std::string& layout);
  // Draws a text with every character an inp token of its own key, case kept; a word is a run of
  // characters other than blanks, with a root morph over it, but the punctuation , . ! ? ; : after a "]"
  // and an annotation (a "`" that opens no "`[" group, up to the next blank) belong to no word; "|" ends
  // an intonation phrase.
  void drawText(std::string_view text);

  // wordStartMark .. wordEndMark on word i.
  void onWord(int i);
  MarkCell wordStart(int i);
  MarkCell wordEnd(int i);
  // The node before phone k of word i (k = the number of phones: after the last).
  SyncNode* phoneNode(int i, int k);
  TokenNode* phoneToken(int i, int k);
  // The node before character k of the text.
  SyncNode* charNode(int k);

  // Word i's phones: "D i"; with a field, each phone followed by its value in brackets where it is not
  // the predefined one ("F(+t) A"), or always when `always` is set.
  std::string phones(int i, std::string_view field = {}, bool always = false);
  // Word i's syllables with their keys: "0[h @] 0[p i]".
  std::string syllables(int i);
  // Word i's morphs: "pre root suf:clitic" (the key, then the type where it is not undef, then
  // "/phonesAssigned" where that is not undef).
  std::string morphs(int i);
  // Every phone token of the chart in order: "h @ p i".
  std::string allPhones();

  // The pronunciation text written to "sprout" since the last call.
  std::string sproutText();

  // A field of a word token by name.
  std::int32_t wordField(int i, std::string_view field);
  void setWordField(int i, std::string_view field, std::string_view value);
  void setPhoneField(int i, int k, std::string_view field, std::string_view value);

  SentenceChart* chart = nullptr;

 private:
  struct Span {
    SyncNode* start;
    SyncNode* end;
  };
  std::vector<Span> words_;
  std::vector<SyncNode*> chars_;
};

}  // namespace miravel::tts::test
