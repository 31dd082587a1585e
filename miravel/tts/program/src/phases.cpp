// The registry's list of entries: every folder's table, in folder order.
#include "miravel/tts/program/phases.h"

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"

namespace miravel::tts {

// The list is built once, on the first call, and holds pointers to the entries themselves, so a
// procedure installed later shows through it. The order of the add calls is the order of the list.
const std::vector<ServiceEntry*>& services() {
  static const std::vector<ServiceEntry*> all = [] {
    std::vector<ServiceEntry*> out;
    auto add = [&](const auto& table) { out.insert(out.end(), std::begin(table), std::end(table)); };
    add(text::kServices);
    add(wordclass::kServices);
    add(pronunciation::kServices);
    add(exceptions::kServices);
    add(phonetic::kServices);
    return out;
  }();
  return all;
}

// Asks the entries anew on each call, so the answer follows installs and uninstalls; the result
// keeps the order of services().
std::vector<const ServiceEntry*> missing() {
  std::vector<const ServiceEntry*> out;
  for (const ServiceEntry* e : services())
    if (!e->installed()) out.push_back(e);
  return out;
}

}  // namespace miravel::tts
