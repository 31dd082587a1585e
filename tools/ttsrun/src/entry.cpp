// ttsrun's entry point.
#include "compat/base/tool.h"
#include "tools/ttsrun/ttsrun.h"

// Brackets ttsrunMain with startTool and endTool; endTool's return is the exit status.
int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(ttsrunMain(argc, argv));
}
