// qvi-say: one text spoken through the command interface into a WAV file.
#include "tools/qvi-say/qvi_say.h"

#include <cstring>
#include <ostream>
#include <string>

#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "compat/kernel/sync.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/qvi/qvi.h"

namespace qvisay {

namespace tts = miravel::tts;

namespace {

const char* messageName(std::int32_t message) {
  switch (message) {
    case tts::kQviSampleBufferFull: return "samples";
    case tts::kQviPhonemeBufferFull: return "phonemes";
    case tts::kQviIndex: return "index";
    case tts::kQviMouth: return "mouth";
    case tts::kQviExtraEvent: return "event";
    default: return "message";
  }
}

std::int32_t printCallback(tts::qviHandle, std::int32_t message, std::uintptr_t parameter, std::uintptr_t data) {
  std::ostream& out = *reinterpret_cast<std::ostream*>(data);
  out << "callback: " << messageName(message) << " (" << message << ") parameter " << parameter << "\n";
  return 1;  // processed
}

int speak(const std::string& text, const std::string& wavPath, std::ostream& out, std::ostream& err);

// Each step's failure with its reason: a step that failed for want of memory (the speech output's error
// bits say so, when there is one) ends as memory refused anywhere does, and a thread the system refused on
// the way is named as the cause.
int failed(std::ostream& err, const char* step, tts::qviHandle h = nullptr) {
  if (h && (tts::qviGetErrors(h) & tts::kQviErrorNoMemory)) orv::base::endForMemory();
  if (const std::string refused = orv::kernel::threadRefusal(); !refused.empty())
    err << "qvi-say: " << step << " failed: a thread could not be started (" << refused << ")\n";
  else err << "qvi-say: " << step << " failed\n";
  return 1;
}

}  // namespace

int say(const std::string& text, const std::string& wavPath, std::ostream& out, std::ostream& err) {
  // The speech goes to a part beside the named file, which takes the name only when it is whole: a write
  // that fails (a full disk, the file-size limit) keeps the file of an earlier run, and the part a kill
  // left goes at the next run's start.
  orv::base::SaveStream file;
  std::string error;
  const std::string shownPath = orv::base::shownText(wavPath);
  if (!file.open(wavPath, &error)) {
    err << "qvi-say: cannot write " << shownPath << ": " << orv::base::shownText(error) << "\n";
    return 1;
  }
  const int result = speak(text, file.partPath(), out, err);
  if (result != 0) return result;
  if (const int failure = orv::wave::wavFileFailure(); failure != 0) {
    err << "qvi-say: cannot write " << shownPath << ": " << std::strerror(failure) << "\n";
    return 1;
  }
  if (!file.commit(&error)) {
    err << "qvi-say: cannot write " << shownPath << ": " << orv::base::shownText(error) << "\n";
    return 1;
  }
  return 0;
}

namespace {

int speak(const std::string& text, const std::string& wavPath, std::ostream& out, std::ostream& err) {
  orv::wave::useWavFileOutput(wavPath);
  orv::wave::setPace(orv::wave::Pace::Fast);
  if (ealOpen() != 0) return failed(err, "opening the audio layer");
  int result = 0;
  tts::qviHandle h = tts::qviNew();
  if (!h) {
    // The speech output starts threads of its own: one the system refused is the likely cause.
    result = failed(err, "qviNew");
  } else {
    tts::qviRegisterCallback(h, printCallback, reinterpret_cast<std::uintptr_t>(&out));
    if (!tts::qviAddText(h, text.c_str())) {
      result = failed(err, "qviAddText", h);
    } else if (!tts::qviSynthesize(h)) {
      result = failed(err, "qviSynthesize", h);
    } else {
      // Flushed at once: whoever watches the output knows the speech is under way.
      out << "qviSynthesize: speaking" << std::endl;
      if (!tts::qviSynchronize(h)) result = failed(err, "qviSynchronize", h);
      else out << "qviSynchronize: done\n";
      // The engine may have said all it could and still have left a part of the text unsaid.
      if (result == 0 && (tts::qviGetErrors(h) & tts::kQviErrorEngine)) {
        err << "qvi-say: the speech output could not say all of the text (error bits " << tts::qviGetErrors(h) << ")\n";
        result = 1;
      }
    }
    tts::qviDelete(h);
  }
  ealClose();
  return result;
}

}  // namespace

}  // namespace qvisay
