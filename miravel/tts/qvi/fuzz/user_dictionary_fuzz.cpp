// libFuzzer target for user dictionaries: the input is a dictionary file loaded into a volume of an
// engine's set, which becomes active while a text of its first keys is spoken (their entries replace
// the words); the volume, saved and loaded into another, holds the same entries. The program's step
// budget per chunk bounds its work; -timeout keeps what slips past it as a finding. Run by
// tools/reader-fuzz.sh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/engine/user_dictionary.h"
#include "testsupport/fuzz_root.h"

namespace tts = miravel::tts;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(tts::LanguageEngine& engine, tts::UserDictionarySet* set, int volume) {
  Entries out;
  const char *key = nullptr, *value = nullptr;
  for (int r = engine.firstDictionaryEntry(set, volume, &key, &value); r == 0;
       r = engine.nextDictionaryEntry(set, volume, &key, &value))
    out.emplace_back(key, value);
  std::sort(out.begin(), out.end());
  return out;
}

void countSamples(std::int32_t, const std::int32_t*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::testsupport::writeFuzzFile("user.dic", data, size);
  const std::string root = orv::testsupport::fuzzDeviceRoot();
  void* object = nullptr;
  if (tts::getRomObject(2, &object) != 1) std::abort();
  auto* engine = static_cast<tts::LanguageEngine*>(object);
  if (engine->open() != 0 || engine->setSampleCallback(countSamples, nullptr) != 0) std::abort();
  tts::UserDictionarySet* set = engine->createDictionary();
  if (!set) std::abort();
  if (engine->loadDictionaryVolume(set, 0, (root + "/user.dic").c_str()) == 0) {
    const Entries read = entries(*engine, set, 0);
    std::string text = "Say";
    for (std::size_t i = 0; i < read.size() && i < 8; ++i) text += " " + read[i].first;
    engine->setActiveDictionary(set);
    engine->addText((text + ".").c_str());
    engine->addAnnotation("");
    if (engine->saveDictionaryVolume(set, 0, (root + "/saved.dic").c_str()) != 0 ||
        engine->loadDictionaryVolume(set, 1, (root + "/saved.dic").c_str()) != 0 || entries(*engine, set, 1) != read)
      std::abort();
  }
  engine->deleteDictionary(set);
  engine->terminate();
  if (engine->release() != 0) std::abort();
  return 0;
}
