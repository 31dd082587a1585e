/*
 * Decides which manifest lines are trained on and turns a line into its phones, from its own
 * phones column or else word by word through the lexicon.
 */
#include "tools/recog-train/manifest.h"

#include <sstream>

namespace recogtrain {

bool trainedOn(const std::vector<std::string>& cols, const std::string& leaveOut) {
  if (cols.size() < 9 || cols[6] != "train" || cols[7] == "oov" || cols[7] == "realoov") return false;
  // A line too short to have a synthesizer column is kept whatever leaveOut names.
  if (leaveOut.empty() || cols.size() <= kSynthColumn) return true;
  std::istringstream names(leaveOut);
  for (std::string name; std::getline(names, name, ',');)
    if (name == cols[kSynthColumn]) return false;
  return true;
}

bool phonesSaid(const std::vector<std::string>& cols, const std::map<std::string, std::vector<std::string>>& lexicon,
                std::vector<std::string>* phones, std::string* missing, std::vector<std::size_t>* wordEnds) {
  phones->clear();
  if (wordEnds) wordEnds->clear();
  const bool own = cols.size() > kPhonesColumn && !cols[kPhonesColumn].empty();
  std::istringstream items(own ? cols[kPhonesColumn] : cols.size() > 1 ? cols[1] : "");
  for (std::string item; items >> item;) {
    if (own) {
      if (item == kWordEnd) {
        // A word end is the number of phones before it: two phones, a mark and one more phone give
        // 2.
        if (wordEnds) wordEnds->push_back(phones->size());
        continue;
      }
      phones->push_back(item);
      continue;
    }
    const auto it = lexicon.find(item);
    if (it == lexicon.end()) {
      *missing = item;
      // On failure phones still holds the words before the missing one.
      return false;
    }
    phones->insert(phones->end(), it->second.begin(), it->second.end());
    if (wordEnds) wordEnds->push_back(phones->size());
  }
  return true;
}

}  // namespace recogtrain
