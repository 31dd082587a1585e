// qvi-say TEXT OUT.wav: speaks the text through the command interface into the WAV file.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "compat/base/tool.h"
#include "tools/qvi-say/qvi_say.h"

namespace {

int run(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::cerr << "usage: qvi-say TEXT OUT.wav   speaks TEXT through qviNew ... qviDelete into OUT.wav, printing each "
                 "callback;\n       exits 1 when a step fails or the speech output could not say all of the text\n";
    return argc == 2 ? 0 : 2;
  }
  // The speech goes into the file only: no sound card is looked for (starting SDL2's audio to find one
  // costs more than speaking a short sentence), and no microphone.
  setenv("ORV_HEADLESS", "1", 1);
  return qvisay::say(argv[1], argv[2], std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(run(argc, argv));
}
