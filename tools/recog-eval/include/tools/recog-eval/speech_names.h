// Names' baseform records as the player makes them for song names: the speech output's phonemes
// of each name through the recognizer language's phone mapper (createBaseform).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recogeval {

// The records of `names` for the model of an "engdata.bin" collection (its labeler image names
// the language), in order; names the speech output cannot turn into phones go to `refused`.
// False with a message when the collection holds no labeler image.
bool speechBaseforms(const std::vector<std::uint8_t>& engdata, const std::vector<std::string>& names,
                     std::vector<std::pair<std::string, std::vector<std::uint8_t>>>* records,
                     std::vector<std::string>* refused, std::string* error);

}  // namespace recogeval
