// The command grammar of a tone set: its lexicon and phrases, and the vocabulary-set image that
// holds their search network.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::toneset {

struct Phrase {
  std::int32_t code = 0;
  std::vector<std::string> words;
  std::int32_t list = 0;  // extension list after the words (0: none)
};

struct Grammar {
  std::vector<std::pair<std::string, std::string>> lexicon;  // word, blank-separated phones
  // Other pronunciations of lexicon words (word, phones): heard as the word wherever it is said,
  // never what training aligns its recordings on.
  std::vector<std::pair<std::string, std::string>> also;
  std::vector<Phrase> phrases;
};

// Reads a grammar text; false with a message naming the line.
bool parseGrammar(std::string_view text, Grammar* out, std::string* error);

// What the network needs of the acoustic model: the phone names, the three labels of each
// phone's states (phone 0 is the lead-in silence) and the costs every state carries, or, when
// `stateCosts` is given, each phone's states' own (self-loop, forward) costs.
struct NetworkModel {
  const std::vector<std::string>* phones;
  const std::vector<std::array<int, 3>>* labels;
  std::int32_t selfCost, forwardCost;
  const std::vector<std::array<std::pair<std::int32_t, std::int32_t>, 3>>* stateCosts = nullptr;
};

// The vocabulary-set image (vocabulary 1, "commands", string type 0) of the grammar. False with a
// message naming a word without pronunciation or a phone the model does not have.
bool commandVocabularySet(const Grammar& g, const NetworkModel& m, const std::string& modelName, writer::Bytes* out,
                          std::string* error);

}  // namespace miravel::recognizer::toneset
