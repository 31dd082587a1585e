// What the recognition interface and the engine interface need of the vocabulary interface.
#pragma once

#include <cstdint>
#include <vector>

#include "miravel/recognizer/vmgr.h"

// A baseform as the application added it: the (translated) record, the word text with its
// terminator (empty: none), its string type, the value and the manager's id of each
// pronunciation.
struct EsrVmgrBaseform {
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> text;
  std::uint32_t stringType = 0;
  std::uint32_t value = 0;
  std::vector<std::int32_t> ids;
};

// Finds the baseform of an extension list that holds a pronunciation id. On success (0) the
// list stays locked: release it with esrVmgrReleaseBaseform. 18 no set, 68 no list, 58 no such
// baseform, 38 the list is busy, 4 internal.
int esrVmgrFindBaseform(EsrVocabSetHandle hVocabSet, std::uint32_t listID, std::int32_t id,
                        const EsrVmgrBaseform** out);
void esrVmgrReleaseBaseform(EsrVocabSetHandle hVocabSet, std::uint32_t listID);

// Number of registered sets (esrDestroy refuses while there are any).
int esrVmgrSetCount();
// Drops the interface's lock and editing state when the last engine goes.
void esrVmgrRelease();
