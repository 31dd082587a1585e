// The scripted speech output behind fake_qvi.h: just the calls baseform generation makes.
#include "fake_qvi.h"

#include <cstring>

#include "miravel/tts/qvi/qvi.h"

namespace miravel::baseform::fake {

namespace {
QviScript gScript;
}

QviScript& qviScript() { return gScript; }
void resetQviScript() { gScript = QviScript{}; }

}  // namespace miravel::baseform::fake

namespace miravel::tts {

// What one instance remembers between calls: qviGeneratePhonemes needs the callback and manual
// mode set beforehand.
struct QviInstance {
  QviCallback callback = nullptr;
  std::uintptr_t data = 0;
  std::int32_t manual = 0;
};

namespace {
baseform::fake::QviScript& script() { return baseform::fake::qviScript(); }
}  // namespace

// The call and dialect are recorded even when no instance is made, so a test can see a refused
// attempt.
qviHandle qviNewEx(std::uint32_t languageWord) {
  script().calls.push_back("qviNewEx");
  script().dialects.push_back(languageWord);
  if (!script().bind || languageWord != 0x10000) return nullptr;
  ++script().liveInstances;
  return new QviInstance;
}

qviHandle qviDelete(qviHandle handle) {
  script().calls.push_back("qviDelete");
  // Deleting null is recorded as a call but leaves the count alone, so liveInstances returns to 0
  // just when each instance made has been deleted.
  if (handle) --script().liveInstances;
  delete handle;
  return nullptr;
}

std::int32_t qviSetParam(qviHandle handle, int id, std::int32_t value) {
  script().calls.push_back("qviSetParam " + std::to_string(id) + " " + std::to_string(value));
  if (id != kQviManualMode) return -1;
  const std::int32_t old = handle->manual;
  handle->manual = value;
  return old;
}

// The text is ignored; what comes out is decided by the script's pieces.
int qviAddText(qviHandle, const char*) {
  script().calls.push_back("qviAddText");
  return 1;
}

void qviRegisterCallback(qviHandle handle, QviCallback callback, std::uintptr_t data) {
  script().calls.push_back("qviRegisterCallback");
  handle->callback = callback;
  handle->data = data;
}

int qviGeneratePhonemes(qviHandle handle, std::uint32_t size, char* buffer) {
  script().calls.push_back("qviGeneratePhonemes " + std::to_string(size));
  // Fails unless the callback is registered and manual mode is 1, which holds the caller to that
  // order.
  if (!handle->callback || handle->manual != 1) return 0;
  for (const std::string& piece : script().pieces) {
    // The size counts units and one is needed for the terminator, so with a size of 4 a piece may
    // have at most 3 characters, narrow or wide.
    if (piece.size() >= size) return 0;
    if (script().wide) {
      // Runs one step past the piece to write a wide terminator: "hi" becomes the bytes 68 00 69
      // 00 00 00.
      for (std::size_t i = 0; i <= piece.size(); ++i) {
        buffer[2 * i] = i < piece.size() ? piece[i] : 0;
        buffer[2 * i + 1] = 0;
      }
    } else {
      std::memcpy(buffer, piece.c_str(), piece.size() + 1);
    }
    // The callback must take the piece now, as the next one overwrites the same buffer.
    handle->callback(handle, kQviPhonemeBufferFull, piece.size(), handle->data);
  }
  // Returned after the pieces are delivered, so a scripted 0 tests a failure with text already
  // gathered.
  return script().generateResult;
}

}  // namespace miravel::tts
