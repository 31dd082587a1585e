// A scripted speech output for baseform tests: it records the calls and, in qviGeneratePhonemes,
// delivers the scripted pieces of phoneme text through the registered callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miravel::baseform::fake {

struct QviScript {
  bool bind = true;                 // whether qviNewEx makes an instance (only for dialect 0x10000)
  std::vector<std::string> pieces;  // delivered in order, each as one buffer full
  bool wide = false;                // write the pieces as UCS-2
  int generateResult = 1;
  // Filled by the fake.
  std::vector<std::string> calls;
  std::vector<std::uint32_t> dialects;
  int liveInstances = 0;
};

// The script the fake follows; reset for each test.
QviScript& qviScript();
void resetQviScript();

}  // namespace miravel::baseform::fake
