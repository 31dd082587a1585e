// Which lines of a corpus manifest (tools/recog-corpus) training reads, and the phones each says.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace recogtrain {

// The manifest's columns past the first eleven: the synthesizer that said the line, and the
// recognizer phones it said.
constexpr std::size_t kSynthColumn = 11, kPhonesColumn = 14;

// Whether training hears a line (its tab-separated columns): one of the training split, but not
// an outside word (those judge the rejection factor; people's recordings in other languages are
// outside words too) nor one said by a synthesizer of `leaveOut`
// (comma-separated; their voices judge the model; empty: none is left out). Lines of older manifests, without the
// synthesizer's column, are never left out.
bool trainedOn(const std::vector<std::string>& cols, const std::string& leaveOut);

// In a phones column, the mark between two words' phones (dialogue lines have it).
constexpr const char* kWordEnd = "|";

// The phone names a line says: its phones column where it has one (the voice's own
// pronunciation), else its words' from `lexicon`. False with the word that has no pronunciation.
// With `wordEnds`, also the number of phones said by the end of each word (where the phones
// column marks it with kWordEnd, or each lexicon word).
bool phonesSaid(const std::vector<std::string>& cols, const std::map<std::string, std::vector<std::string>>& lexicon,
                std::vector<std::string>* phones, std::string* missing, std::vector<std::size_t>* wordEnds = nullptr);

}  // namespace recogtrain
