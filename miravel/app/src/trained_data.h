// The player's trained recognizer data collections (miravel/app/data), compiled into the program.
#pragma once

#include <cstddef>

namespace miravel::app::demo {

struct DataFile {
  const unsigned char* bytes;
  std::size_t size;
};

// "engdata.bin", "vocabs.bin" and "audprmts.bin" as committed.
DataFile TrainedEngdata();
DataFile TrainedVocabs();
DataFile TrainedPrompts();

}  // namespace miravel::app::demo
