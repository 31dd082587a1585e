// Installs the five rule subsystems.
#include "miravel/tts/program/english/english.h"

#include "miravel/tts/program/exceptions/exceptions.h"
#include "miravel/tts/program/phonetic/phonetic.h"
#include "miravel/tts/program/pronunciation/pronunciation.h"
#include "miravel/tts/program/text/text.h"
#include "miravel/tts/program/wordclass/wordclass.h"

namespace miravel::tts {

// Running this again leaves the result of missing() as it was, so a test may call it in every
// fixture's set-up without regard to earlier calls.
void installEnglishRules() {
  installTextRules();
  installWordclassRules();
  installPronunciationRules();
  installExceptionRules();
  installPhoneticRules();
}

}  // namespace miravel::tts
