// miravel: the voice music player. Runs on a device root (a demo root is made on a first run
// without one), headless with --script FILE, or in a window when a display is present.
//
//   miravel [--root DIR] [--script FILE] [--headless | --window]
//
// A script runs headless unless --window is given; then it drives the window. Scripts are the
// user interface's own (tap, down, move, up, key, wait, answer, command, close, screenshot, quit).
// Everything the player says and shows is also written to standard output, one line each
// ("say: ...", "list: a|b", "status: ...", "select: N", "box: ...", "menu: ...").

#include <cstdlib>
#include <iostream>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/soundlib/soundlib.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "miravel/app/demo.h"
#include "miravel/app/playerdlg.h"

// The application object: made when the program loads; it runs the main dialog.
CPlayerApp theApp;

namespace {

void Print(const std::string& line) { std::cout << line << std::endl; }

// While a script runs on the real clock, this timer keeps the message queue turning so that the
// script's waits end on time.
void CALLBACK KeepTurning(HWND, UINT, UINT_PTR, DWORD) {}

}  // namespace

int main(int argc, char** argv) {
  std::string root, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (a == "--headless") {
      setenv("ORV_FACE", "headless", 1);
    } else if (a == "--window") {
      setenv("ORV_FACE", "window", 1);
    } else {
      std::cerr << "usage: miravel [--root DIR] [--script FILE] [--headless | --window]\n";
      return 2;
    }
  }
  // A script runs headless unless a face was chosen.
  if (!script.empty()) setenv("ORV_FACE", "headless", 0);
  if (!root.empty()) SetDeviceRoot(root);
  // Without a root of its own choosing the player makes its demo device on the first run.
  const char* envRoot = std::getenv("DEVICE_ROOT");
  if (root.empty() && !(envRoot && *envRoot) && miravel::demo::CreateDemoRoot())
    std::cout << "demo: device created in " << DeviceRoot() << std::endl;
  soundlib::SetPathResolver([](const std::string& path) {
    HostPath host = MapDevicePath(Utf8ToWide(path));
    return host ? host.path : std::string();
  });

  Print(std::string("face: ") + (orv::ui::start_face() == orv::ui::Face::Window ? "window" : "headless"));
  // The script starts before the dialog: it answers the message boxes of the start-up too.
  if (!script.empty()) {
    std::string error;
    if (!orv::ui::start_script(script, &error)) {
      std::cerr << "miravel: " << error << "\n";
      return 2;
    }
    // The sound library plays on the real clock, so the script's waits are real time too.
    orv::ui::use_real_clock();
    SetTimer(nullptr, 0, 10, KeepTurning);
  }
  theApp.prepareDialog = [](CPlayerDlg& dialog) { dialog.trace = Print; };
  int rc = theApp.Run(argc, argv);
  orv::ui::stop_face();
  FSOUND_Close();  // completes the audio output
  return rc;
}
