// The letter rows' matcher.
#include "letter_pattern.h"

namespace miravel::tts::pron {

LetterPattern::LetterPattern(const std::string& left, const std::string& taken, const std::string& right)
    : body_("(" + taken + ")(?:" + right + ")"), hasLeft_(!left.empty()) {
  if (hasLeft_) left_ = std::regex("(?:" + left + ")$");
}

bool LetterPattern::holdsAt(const std::string& before, const std::string& from, int& taken) const {
  std::smatch found;
  if (!std::regex_search(from, found, body_, std::regex_constants::match_continuous)) return false;
  if (hasLeft_ && !std::regex_search(before, left_)) return false;
  taken = static_cast<int>(found.length(1));
  return true;
}

int LetterPattern::firstPosition(const std::string& letters, int& taken) const {
  for (std::size_t i = 0; i <= letters.size(); ++i)
    if (holdsAt("<" + letters.substr(0, i), letters.substr(i) + ">", taken)) return static_cast<int>(i);
  return -1;
}

}  // namespace miravel::tts::pron
