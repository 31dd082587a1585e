// ttsrun's entry point.
#include "tools/ttsrun/ttsrun.h"

int main(int argc, char** argv) { return ttsrunMain(argc, argv); }
