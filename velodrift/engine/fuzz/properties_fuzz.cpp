// libFuzzer target for properties files: the input is read into a store, every key's value is expanded
// and read as an attribute list, an attribute is set, and the store is saved and read back. Run by
// tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "page_harness.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/strings.h"

using namespace velodrift::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velodrift::pagefuzz::writeDemoFile("fuzz.properties", data, size);
  const std::u16string folder = velodrift::pagefuzz::demoFolder();
  Properties store;
  if (!store.load(folder.c_str(), u"fuzz.properties")) {
    if (!*store.lastError()) std::abort();  // a refusal says why
    return 0;
  }
  LPCWSTR* keys = store.keys();
  for (int i = 0; keys[i]; ++i) {
    store.getString(keys[i]);
    freeString(store.getAttribute(keys[i], u"type"));
    store.getAttributeInt(keys[i], u"x");
    store.getAttributeFloat(keys[i], u"radius");
    store.getAttributeBool(keys[i], u"visible");
    store.setAttribute(keys[i], u"status", u"1");
  }
  delete[] keys;
  store.setFile(folder.c_str(), u"\\saved.properties");
  if (!store.save()) std::abort();
  // What the store wrote it reads again.
  Properties again;
  if (!again.load(folder.c_str(), u"saved.properties")) std::abort();
  return 0;
}
