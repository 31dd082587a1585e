// libFuzzer target for the speech output's text as tools/ttsrun runs it: the rule program with every
// rule subsystem and the synthesis host is made, each piece of the input is added and its complete
// sentences processed, the rest is flushed, and the program is closed; the samples are counted. The
// program's step budget per chunk bounds its work; -timeout keeps what slips past it as a finding. Run by
// tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/runtime/lfile.h"
#include "text_pieces.h"

using namespace miravel::tts;

namespace {

void countSamples(std::int32_t count, const std::int32_t*, void* data) { *static_cast<std::int64_t*>(data) += count; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (installEnglishRules(), true);
  (void)installed;
  RuleProgramPtr p(progCreate(Allocator::heap(), kSynthesisHooks));
  if (!p || ruleStart(*p, 0, nullptr) != 1) std::abort();
  SynthesisHost host(*p);
  p->host = &host;
  host.phonemeReports = true;
  std::int64_t samples = 0;
  setSampleCallback(*p, countSamples, &samples);
  runProgramSetup(*p);
  for (const std::string& piece : fuzz::textPieces(data, size)) {
    ruleSetInputText(p->engineIo->textPair, piece.c_str());
    processCompleteInput(*p);
  }
  processAllInput(*p);
  runProgramClose(*p);
  p->host = &p->defaultHost;
  return 0;
}
