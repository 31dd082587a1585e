// klatt-wav: renders a script of synthesizer frames or track points into a WAV file to listen to.
#include <cstring>
#include <iostream>
#include <sstream>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "tools/klatt-wav/klatt_wav.h"

namespace {

int run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << klattwav::helpText();
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: klatt-wav SCRIPT OUTPUT.wav   (klatt-wav --help describes the script)\n";
    return 2;
  }
  std::istringstream file;
  std::istream* in = &std::cin;
  if (std::strcmp(argv[1], "-") != 0) {
    std::string text, why;
    if (!orv::base::readGivenFile(argv[1], orv::base::kLargestNamedInput, &text, &why)) {
      std::cerr << "klatt-wav: cannot read " << orv::base::shownText(why) << "\n";
      return 1;
    }
    file.str(text);
    in = &file;
  }
  klattwav::Rendered audio;
  std::string error;
  if (!klattwav::renderScript(*in, audio, error)) {
    std::cerr << "klatt-wav: " << orv::base::shownText(argv[1]) << ": " << orv::base::shownText(error) << "\n";
    return 1;
  }
  std::ostringstream wav;
  // The file is made in memory first: a stream that takes no more has been refused memory (it catches
  // the refusal and only marks itself bad), which ends the tool as memory refused anywhere does.
  if (!klattwav::writeWav(wav, audio)) orv::base::endForMemory();
  std::string why;
  if (!orv::base::saveHostFile(argv[2], wav.str(), &why)) {
    std::cerr << "klatt-wav: cannot write " << orv::base::shownText(argv[2]) << ": " << orv::base::shownText(why)
              << "\n";
    return 1;
  }
  std::cerr << "klatt-wav: " << audio.samples.size() << " samples at " << audio.sampleRate << " Hz\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(run(argc, argv));
}
