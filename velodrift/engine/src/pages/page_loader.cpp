// Loading a page: its file into the page properties, then its objects in file order with progress.
#include <string>
#include <unordered_set>
#include <vector>

#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "page_builder.h"
#include "page_objects.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"

namespace velodrift::engine {

namespace {

// Marks the canvas busy making objects for as long as it lives.
class Building {
 public:
  explicit Building(int& depth) : depth_(depth) { ++depth_; }
  ~Building() { --depth_; }
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;

 private:
  int& depth_;
};

void refusePage(LPCWSTR name, LPCWSTR reason) {
  MessageBox(nullptr, orv::base::wstrPrintf(u"The page \"%s\" cannot be loaded: %s.", name, reason).c_str(), u"Error",
             MB_OK | MB_ICONSTOP);
}

}  // namespace

bool Canvas::loadPage(LPCWSTR folder, LPCWSTR name, bool replace) {
  // A load asked for while objects are being made (from a listener, or a tap while a loader's box
  // is open) would pull the scenes out from under the maker.
  if (!folder || !folder[0] || !name || !name[0] || !properties || building_) return false;
  // The file is read once, and checked before anything of it is made or anything of the page that is
  // there goes (the page's own unload included, which may let go of what the page shows): a page that
  // cannot be read, or is beyond what a page may be, leaves the canvas as it was, and what is made is
  // what was checked, however the file changes meanwhile. The page keeps its one store, which the game
  // may hold.
  PropertiesText text;
  // Why the file read cannot be made into the page, or empty.
  auto refusal = [&]() -> std::u16string {
    Properties trial(properties->keyValueSeparator, properties->itemSeparator, properties->attributeSeparator);
    trial.take(text);
    return pageBeyondBounds(trial, !replace);
  };
  if (!properties->read(folder, name, text)) {
    refusePage(name, properties->lastError());
    return false;
  }
  if (const std::u16string why = refusal(); !why.empty()) {
    refusePage(name, why.c_str());
    return false;
  }
  // The caller's texts may belong to the page that goes.
  const std::u16string fileName(name), fileFolder(folder);
  if (replace) {
    // A page that replaces itself is read after its unload, which may write its file: the file read
    // above may be older. Refused then, the page stays empty.
    const bool itself = orv::base::wstrCmpI(properties->file, text.path) == 0;
    resetFileRefusals();  // the page's files, each beyond what the game takes, are said in one box
    onPageUnload();
    pressedElement = nullptr;
    dropObjects();
    properties->clear();
    if (itself) {
      const bool readAgain = properties->read(fileFolder.c_str(), fileName.c_str(), text);
      const std::u16string why = readAgain ? refusal() : std::u16string(properties->lastError());
      if (!why.empty()) {
        refusePage(fileName.c_str(), why.c_str());
        return false;
      }
    }
  }
  PtrVector stored;
  properties->take(text, &stored);
  std::unordered_set<std::u16string, TextHash> fileKeys;
  for (int i = 0; i < stored.count(); ++i) fileKeys.emplace(static_cast<LPCWSTR>(stored.at(i)));
  orv::base::wstrCopyN(pageName, 65, fileName.c_str(), 64);
  orv::base::wstrCopy(resourceFolder, MAX_PATH + 1, fileFolder.c_str());
  {
    Building busy(building_);
    createObjects(fileKeys);
  }
  if (progressListener) progressListener->report(u"Load", pageName, 100);
  onPageLoaded();
  typedText[0] = 0;
  lastTypedTime = orv::ui::clockNow();
  pressedElement = nullptr;
  return true;
}

std::u16string Canvas::pageBeyondBounds(Properties& page, bool joining) {
  double pixels = joining ? scenePixels() : 0.0;
  long long sceneCount = joining ? scenes.count() : 0;
  long long elements = joining ? owned_->elementsMade : 0, models = joining ? owned_->modelsLoaded : 0;
  LPCWSTR* keys = page.keys();
  const int count = page.size();
  std::vector<std::u16string> names(keys, keys + count);
  delete[] keys;
  for (const std::u16string& key : names) {
    LPCWSTR value = page.getString(key.c_str());
    if (!value) continue;
    Hashtable* attributes = parseAttributes(value, u',', u':');
    std::u16string why;
    if (getAttribute(attributes, u"type")) {
      const PageBuilder object(*this, *owned_, key.c_str(), attributes);
      if (auto size = object.sceneSize()) {
        why = object.undrawableScene(size->first, size->second);
        pixels += size->first * size->second;
      }
      if (object.isScene() && why.empty()) why = PageBuilder::tooManyScenes(++sceneCount);
      elements += object.elements();
      models += object.models();
      if (why.empty()) why = object.overBounds(elements, models);
    }
    freeAttributes(attributes);
    if (!why.empty()) return why;
  }
  if (std::u16string why = page.expansionBeyond(); !why.empty()) return why;
  return PageBuilder::overfullPage(pixels);
}

void Canvas::createObjects(const std::unordered_set<std::u16string, TextHash>& fileKeys) {
  LPCWSTR* keys = properties->keys();
  const int count = properties->size();
  // Names are kept as copies: a listener called during the walk may change the store.
  std::vector<std::u16string> names(keys, keys + count);
  delete[] keys;
  // The names made so far, looked up by content: each key costs one lookup, however many came before.
  std::unordered_set<std::u16string, TextHash> made;
  for (int i = 0; i < loadedNames.count(); ++i) made.emplace(static_cast<LPCWSTR>(loadedNames.at(i)));
  for (int i = 0; i < count; ++i) {
    LPCWSTR key = names[static_cast<std::size_t>(i)].c_str();
    if (made.insert(key).second) {
      loadedNames.add(const_cast<LPWSTR>(owned_->keepName(key)));
    } else if (!fileKeys.count(key)) {
      continue;  // made by an earlier file and not named again by this one
    }
    createObject(key, i, count);
  }
}

void Canvas::createObject(LPCWSTR key, int index, int count) {
  LPCWSTR value = properties->getString(key);
  if (!value) return;
  // Page objects read "," and ":" whatever separators the store was made with.
  Hashtable* attributes = parseAttributes(value, u',', u':');
  if (getAttribute(attributes, u"type")) {
    PageBuilder(*this, *owned_, key, attributes).build();
    if (progressListener)
      progressListener->report(orv::base::wstrPrintf(u"Load %10s", key).c_str(), pageName, index * 100 / count);
  }
  freeAttributes(attributes);
}

bool Canvas::refusedObject(LPCWSTR name) const {
  for (const std::u16string& refused : owned_->refused)
    if (name && refused == name) return true;
  return false;
}

int Canvas::getSelected(LPCWSTR key) { return properties ? properties->getAttributeInt(key, u"selected") : -1; }

}  // namespace velodrift::engine
