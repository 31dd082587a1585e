// vdgen: writes the demo tree of page files, pictures, models, sounds and an archive, and checks a
// tree by loading every page headless.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/tool.h"
#include "tools/vdgen/check_tree.h"
#include "velodrift/testsupport/demo_tree.h"

namespace {

// The engine asks for the sound card while the program loads, before main: the tool starts (once) before
// that, so that no file the sound system makes meets the file-size limit as a signal.
struct StartFirst {
  StartFirst() { orv::base::startTool(); }
};
StartFirst g_startFirst __attribute__((init_priority(101)));

const char* const kUsage =
    "usage: vdgen --out DIR [--seed N]          write the demo tree into DIR/demo\n"
    "       vdgen --check DIR [--sheet FILE.png]  load every page under DIR headless; a box is an error\n";

}  // namespace

namespace {

int run(int argc, char** argv) {
  std::string out, check, sheet;
  std::uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--out" && hasValue) {
      out = argv[++i];
    } else if (arg == "--check" && hasValue) {
      check = argv[++i];
    } else if (arg == "--sheet" && hasValue) {
      sheet = argv[++i];
    } else if (arg == "--seed" && hasValue) {
      if (std::string wrong;
          !orv::base::readNumberOption("--seed", "a number", argv[++i], 0, 0xFFFFFFFF, &seed, &wrong)) {
        std::cerr << "vdgen: " << wrong << "\n";
        return 2;
      }
    } else {
      std::cerr << "vdgen: unknown or incomplete argument '" << orv::base::shownText(arg) << "'\n" << kUsage;
      return 2;
    }
  }
  if (out.empty() == check.empty() || (!sheet.empty() && check.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  if (!out.empty()) {
    std::string error;
    if (!velodrift::testsupport::writeDemoTree(out, seed, error)) {
      std::cerr << "vdgen: " << orv::base::shownText(error) << "\n";
      return 1;
    }
    std::cout << "vdgen: wrote the demo tree into " << orv::base::shownText(out) << "/"
              << velodrift::testsupport::kDemoFolder << " (seed " << seed << ")\n";
    return 0;
  }
  // Pages are checked on the headless screen, whatever display there is.
  setenv("ORV_FACE", "headless", 1);
  const vdgen::CheckResult result = vdgen::checkTree(check, sheet, std::cout, std::cerr);
  std::cout << "vdgen: " << result.pages << (result.pages == 1 ? " page, " : " pages, ") << result.boxes
            << (result.boxes == 1 ? " box\n" : " boxes\n");
  return result.ok && result.boxes == 0 ? 0 : 1;
}

}  // namespace

// The tool was started before main (g_startFirst).
int main(int argc, char** argv) { return orv::base::endTool(run(argc, argv)); }
