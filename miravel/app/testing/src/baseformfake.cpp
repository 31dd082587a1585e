// The createBaseform stand-in of the unit tests: records the call and makes a record that holds the
// title, from the heap as the real one does.
#include <cstdlib>
#include <cstring>
#include <string>

#include "miravel/app/speechfake.h"
#include "miravel/baseform/baseform.h"

namespace miravel::baseform {

std::int32_t createBaseform(BaseformRequest* request) {
  request->record = nullptr;
  request->recordSize = 0;
  const std::string word = request->word ? static_cast<const char*>(request->word) : "";
  if (const int rc = miravel::app::speechfake::answerBaseform(word); rc != 0) return rc;
  void* record = std::malloc(word.size() + 1);
  if (!record) return kBaseformOutOfMemory;
  std::memcpy(record, word.c_str(), word.size() + 1);
  request->record = record;
  request->recordSize = static_cast<std::uint32_t>(word.size());
  return kBaseformOk;
}

}  // namespace miravel::baseform
