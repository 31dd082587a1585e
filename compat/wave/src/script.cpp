// The script driver's "mic FILE.wav": the file becomes the microphone from that line on.
#include <string>
#include <vector>

#include "compat/ui/script.h"
#include "compat/wave/wave.h"

namespace orv::wave {
namespace {

const bool registered = [] {
  orv::ui::setScriptCommandHandler("mic", [](const std::vector<std::string>& args, std::string* error) {
    return !args.empty() && useWavFileInput(args[0], error);
  });
  return true;
}();

}  // namespace
}  // namespace orv::wave
