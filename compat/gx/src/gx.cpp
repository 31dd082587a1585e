/*
 * Keeps the key map and a count of open calls as process-wide state under one mutex. The map is
 * filled on first need: built-in codes, with ORV_GX_KEYS laid over them, and it then stays until a
 * setKeyMap call replaces it or reset makes the next use load it again. Text from the environment
 * and from callers goes through one parser, which works on a copy so that a bad entry leaves the
 * stored map whole.
 */
#include "compat/gx/gx.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "compat/base/hosttext.h"
#include "compat/base/options.h"

namespace orv::gx {
namespace {

GXKeyList builtin() {
  // The braces zero every field, so a key left without a code here would hold 0, a value the text
  // map cannot give.
  GXKeyList k{};
  k.vkUp = 0x26;  // VK_UP
  k.vkDown = 0x28;
  k.vkLeft = 0x25;
  k.vkRight = 0x27;
  k.vkA = static_cast<short>(0xC1);  // the application buttons
  k.vkB = static_cast<short>(0xC2);
  k.vkC = static_cast<short>(0xC3);
  k.vkStart = static_cast<short>(0x86);  // the action key
  k.ptUp = POINT{120, 300};
  k.ptDown = POINT{120, 316};
  k.ptLeft = POINT{108, 308};
  k.ptRight = POINT{132, 308};
  k.ptA = POINT{30, 308};
  k.ptB = POINT{60, 308};
  k.ptC = POINT{180, 308};
  k.ptStart = POINT{120, 308};
  return k;
}

// Guards the three variables below. It is not recursive, so code holding it must call only helpers
// that do not lock, such as loadLocked.
std::mutex g_mutex;
bool g_loaded = false;
GXKeyList g_keys;
int g_opens = 0;

// Writes each entry as it is read, so on failure k may be partly changed and callers pass a copy.
// A repeated name takes its last code, and empty text succeeds without changes.
bool parseInto(const std::string& text, GXKeyList* k, std::string* error) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto eq = item.find('=');
    const std::optional<std::int64_t> v =
        eq == std::string::npos ? std::nullopt : orv::base::parseWholeNumber(item.substr(eq + 1), 1, 255, true);
    // Without '=', eq is npos and the whole item becomes the name; v is then empty, so even a bare
    // "up" is refused.
    std::string name = item.substr(0, eq);
    short* slot = name == "up"      ? &k->vkUp
                  : name == "down"  ? &k->vkDown
                  : name == "left"  ? &k->vkLeft
                  : name == "right" ? &k->vkRight
                  : name == "a"     ? &k->vkA
                  : name == "b"     ? &k->vkB
                  : name == "c"     ? &k->vkC
                  : name == "start" ? &k->vkStart
                                    : nullptr;
    if (!slot || !v) {
      if (error) *error = "bad key map entry '" + item + "'";
      return false;
    }
    *slot = static_cast<short>(*v);
  }
  return true;
}

// The caller must hold g_mutex. One bad entry discards the whole environment map, not just that
// entry.
void loadLocked() {
  if (g_loaded) return;
  g_loaded = true;
  g_keys = builtin();
  if (const char* env = std::getenv("ORV_GX_KEYS")) {
    GXKeyList k = g_keys;
    std::string error;
    if (parseInto(env, &k, &error)) g_keys = k;
    else std::fprintf(stderr, "ORV_GX_KEYS: %s; using the default keys\n", orv::base::shownText(error).c_str());
  }
}

}  // namespace

std::string keyMapRefusal() {
  const char* env = std::getenv("ORV_GX_KEYS");
  // Parses into a throwaway map, so the check needs no lock and changes nothing stored.
  GXKeyList k{};
  std::string error;
  if (!env || parseInto(env, &k, &error)) return "";
  return "ORV_GX_KEYS takes NAME=CODE,... with NAME up, down, left, right, a, b, c or start and CODE a key code "
         "from 1 to 255 (0x hexadecimal or decimal), not \"" +
         orv::base::shownText(env) + "\" (" + orv::base::shownText(error) + ")";
}

void setKeyMap(const GXKeyList& keys) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Marks the map as loaded, or the next loadLocked would overwrite it with the defaults.
  g_loaded = true;
  g_keys = keys;
}

bool setKeyMap(const std::string& text, std::string* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Loading first gives the keys that the text does not name their current codes.
  loadLocked();
  GXKeyList k = g_keys;
  if (!parseInto(text, &k, error)) return false;
  g_keys = k;
  return true;
}

bool inputOpen() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_opens > 0;
}

void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_loaded = false;
  g_opens = 0;
}

}  // namespace orv::gx

using namespace orv::gx;

int GXOpenInput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  loadLocked();
  // Opens are counted, so input stays open until each has its matching close.
  ++g_opens;
  return 1;
}

GXKeyList GXGetDefaultKeys(int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  loadLocked();
  return g_keys;
}

int GXCloseInput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A close without an open returns 0 and keeps the count from going negative.
  if (g_opens == 0) return 0;
  --g_opens;
  return 1;
}
