// A letter row's contexts, compiled once: the one matcher of the letter-to-sound rows and the root-ending
// stress rows, both written in the letter rules' pattern language.
#pragma once

#include <regex>
#include <string>

namespace miravel::tts::pron {

class LetterPattern {
 public:
  // `left` must end right before the position, `taken` starts at it and `right` follows what it takes;
  // each a regular expression over the letter string ("<" and ">" bound the morph), empty for none.
  LetterPattern(const std::string& left, const std::string& taken, const std::string& right);

  // Holds at a position with `before` the letters before it and `from` the letters from it on; the count
  // of letters taken goes to `taken`.
  bool holdsAt(const std::string& before, const std::string& from, int& taken) const;
  // The first position of `letters` (the morph's or root's letters, without "<" and ">") at which it
  // holds, -1 for none.
  int firstPosition(const std::string& letters, int& taken) const;

 private:
  std::regex left_;
  std::regex body_;
  bool hasLeft_;
};

}  // namespace miravel::tts::pron
