// What the stress tests share: words whose letters, phones, morphs and syllables line up (each phone
// written over the letters it came from, as the letter-to-sound stage leaves them), the current root set
// as the stage sets it, and the syllable values read back.
#pragma once

#include <string>
#include <vector>

#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

class StressFixture : public ProgramFixture {
 protected:
  void SetUp() override;

  // Draws the words of one intonation phrase ("||" between two words starts another), a blank between
  // two words. A word is blank-separated items: "PHONE=letters" (a phone over its letters), "|pre",
  // "|root", "|suf", "|suf:TYPE", "|root/spr" (a morph from here to the next one or the word's end),
  // ".N" (a syllable with key N from here to the next one or the word's end):
  //     "|root .0 d=d E=e .0 m=m x=o .0 k=c r=r @=a t=t"
  // Every word begins with a morph and a syllable mark; syllableCount is set from the last word drawn.
  void drawWords(const std::vector<std::string>& words);
  // One word: its letters run together, e.g. word("|root .0 d=d ...").
  void drawWord(const std::string& word) { drawWords({word}); }

  // wordStartMark / wordEndMark on word i, morphStart / morphEnd on its k-th root, rootSyllableCount
  // and rootSyllableEnd counted as the stage counts them.
  void onWord(int i);
  void onRoot(int i, int k = 0);
  // The keys of word i's syllables: "1 0 2".
  std::string stress(int i = 0);
  // Word i's phones: "d E m x k r @ t".
  std::string phones(int i = 0);
  void setWordField(int i, const std::string& field, const std::string& value);
  // Word i's syllables with their phones: "1[b E r] 0[i]".
  std::string syllables(int i = 0);
  // A field of phone k of word i, by its value name.
  std::string phoneField(int i, int k, const std::string& field);
  // phone.stress of phone k of word i.
  void setPhoneStress(int i, int k, int value);

  // A word as the fixture drew it: its nodes and those of its roots.
  struct DrawnWord {
    SyncNode* start;
    SyncNode* end;
    std::vector<SyncNode*> roots;  // start and end of each root, in pairs
  };
  std::vector<DrawnWord> words;
};

}  // namespace miravel::tts::test
