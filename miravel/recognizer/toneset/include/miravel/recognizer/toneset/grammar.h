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

// The (self-loop, forward) costs of a phone's three states.
using StateCosts = std::array<std::pair<std::int32_t, std::int32_t>, 3>;

// What the network needs of the acoustic model: the phone names, the three labels of each
// phone's states (phone 0 is the lead-in silence) and the costs every state carries, or, when
// `stateCosts` is given, each phone's states' own costs (negative: not known, the phone is refused).
struct NetworkModel {
  const std::vector<std::string>* phones;
  const std::vector<std::array<int, 3>>* labels;
  std::int32_t selfCost, forwardCost;
  const std::vector<StateCosts>* stateCosts = nullptr;
};

// The vocabulary-set image (vocabulary 1, "commands", string type 0) of the grammar. False with a
// message naming a word without pronunciation or a phone the model does not have (or whose costs
// are not known).
bool commandVocabularySet(const Grammar& g, const NetworkModel& m, const std::string& modelName, writer::Bytes* out,
                          std::string* error);

// The network model of data written before, as the recognizer reads them: the acoustic model of an
// "engdata.bin" collection (its name, its phones, the labels its phones convert into) and each
// state's costs. The trainer keeps the command network's costs nowhere else than in the network it
// wrote, so those are read from a "vocabs.bin" collection's command vocabulary: a phone none of its
// words says has costs not known. Without one, the acoustic model's own class costs.
struct WrittenModel {
  std::string name;
  std::vector<std::string> phones;
  std::vector<std::array<int, 3>> labels;  // -1: a phone without three states
  std::vector<StateCosts> costs;
  NetworkModel network() const { return {&phones, &labels, 0, 0, &costs}; }
};
// False with a message: a collection, image or table that cannot be read, a vocabulary set of
// another model, or a command network whose states are not the model's (a label it lacks, or one
// label with two costs).
bool readWrittenModel(const writer::Bytes& engdata, const writer::Bytes* vocabs, WrittenModel* out, std::string* error);

}  // namespace miravel::recognizer::toneset
