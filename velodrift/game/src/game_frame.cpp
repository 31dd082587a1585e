// The frame window, the program entry, the memory check, race start and end, and the relaunch.
#include "velodrift/game/game_frame.h"

#include <cstdio>
#include <string>

#include "compat/aygshell/aygshell.h"
#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/transition.h"
#include "velodrift/game/arguments.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_page.h"
#include "velodrift/game/settings.h"

using namespace velodrift::engine;

namespace velodrift::game {

float topSpeed = 120.0f;

namespace {

constexpr int kIconResource = 101;

// The resource archives, each for its folder below the resources folder.
struct ArchiveRow {
  LPCWSTR file;
  LPCWSTR folder;
};
constexpr ArchiveRow kArchives[] = {{u"scenes.zip", u"scenes"}, {u"vehicle.zip", u"vehicle"}, {u"manual.zip", u"GUI"}};
constexpr DWORD kFullScreenFlags = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;  // 0x2A

// The program folder followed by a relative folder, with the up-level steps folded.
std::u16string belowProgram(LPCWSTR relative) {
  WCHAR path[MAX_PATH + 1] = {};
  getAppFolder(path);
  std::u16string joined = std::u16string(path) + relative;
  std::vector<char16_t> text(joined.begin(), joined.end());
  text.push_back(0);
  normalizePath(text.data());
  return text.data();
}

}  // namespace

std::u16string asciiText(const char* text) {
  std::u16string s;
  for (const char* p = text; *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}

LPCWSTR guiFolder() {
  static std::u16string folder;
  folder = belowProgram(u"..\\resources\\GUI\\");
  return folder.c_str();
}

LPCWSTR resourcesFolder() {
  static std::u16string folder;
  folder = belowProgram(u"..\\resources\\");
  return folder.c_str();
}

bool onGuiStore(const std::u16string& fileName) {
  WCHAR path[MAX_PATH];
  orv::base::wstrCopy(path, MAX_PATH, (std::u16string(guiFolder()) + fileName).c_str());
  normalizePath(path);
  return storeHolds(path);
}

void reportFileFault(HWND owner, const FileFault& fault) {
  const std::u16string text =
      (fault.folder ? u"The folder \"" : u"The file \"") + fault.file +
      (fault.damaged ? u"\" is damaged: " : u"\" cannot be used: ") + fault.why +
      (fault.deletable ? u".\n\nDelete it and start Velodrift again: the game makes its missing files anew." : u".");
  MessageBox(owner, text.c_str(), u"Velodrift", MB_OK | MB_ICONSTOP);
}

void reportDamagedFile(HWND owner, const std::u16string& file, const std::u16string& why) {
  reportFileFault(owner, FileFault{file, why, true});
}

namespace {

// The first folder of the device path (from the root down) that is a symbolic link, as the fault of a
// folder: named below the install folder ("resources\GUI") or, above it, from the device's root
// ("\Program Files"); `file` empty when no folder on the way is a link.
FileFault linkedFolder(const std::u16string& folder) {
  const std::u16string resources = resourcesFolder();
  const std::u16string install = resources.substr(0, resources.size() - orv::base::wstrLen(u"resources\\"));
  for (size_t end = 1; end <= folder.size(); ++end) {
    if (end < folder.size() && folder[end] != u'\\') continue;
    const std::u16string step = folder.substr(0, end);
    if (orv::base::mapDevicePath(step).status != orv::base::DevicePathStatus::SymbolicLink) continue;
    const bool below = step.size() > install.size() && step.compare(0, install.size(), install) == 0;
    return FileFault{below ? step.substr(install.size()) : step, notAFile(step.c_str()), false, true};
  }
  return FileFault{};
}

// A file the engine refuses for its size: the game's one box, naming it below the install folder.
void sayRefusedFile(LPCWSTR path, const std::u16string& why, bool damaged) {
  std::u16string file = path ? path : u"";
  const size_t at = file.find(u"\\resources\\");
  if (at != std::u16string::npos) file.erase(0, at + 1);
  reportFileFault(nullptr, FileFault{file, why, damaged});
}

}  // namespace

FileFault faultyArchive() {
  for (const ArchiveRow& archive : kArchives) {
    const std::u16string folder = std::u16string(resourcesFolder()) + archive.folder;
    const std::u16string name = u"resources\\" + std::u16string(archive.folder) + u"\\" + archive.file;
    // A folder on the way that is a symbolic link (never followed) is named itself: it is what to delete.
    if (FileFault linked = linkedFolder(folder); !linked.file.empty()) return linked;
    // An archive that is a symbolic link or no file: said as what it is, in place of a box for every
    // member then missing.
    const std::u16string what = notAFile((folder + u"\\" + archive.file).c_str());
    if (!what.empty()) return FileFault{name, what, false};
    // One that cannot be read is said by the read's cause: deleting it is no remedy for a failing disk.
    std::u16string why;
    const int whole = checkArchive(archive.file, folder.c_str(), &why);
    if (whole == 0) return FileFault{name, why, true};
    if (whole == -2) return FileFault{name, why, false, false, false};
  }
  return FileFault{};
}

// --- The frame ---

GameFrame::GameFrame(LPCWSTR title, HINSTANCE instance_) : Window(title, nullptr, false), instance(instance_) {
  style = WS_VISIBLE;
  setBackgroundBrush(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  setFixedPointFormat(12, 4);
  for (const ArchiveRow& archive : kArchives)
    registerArchive(archive.file, (std::u16string(resourcesFolder()) + archive.folder).c_str());
  setFileRefusalHandler(sayRefusedFile);
  setSoundEnabled(loadSettings().soundEffects);
  icon = LoadIcon(instance, MAKEINTRESOURCE(kIconResource));
}

GameFrame::~GameFrame() = default;

bool GameFrame::onClose() {
  if (!starting) return true;
  closeWaiting = true;
  return false;
}

void GameFrame::onActivate(bool active) {
  Window::onActivate(active);
  if (!active) return;
  if (raceCanvas) raceCanvas->setFocus();
  else if (page) page->setFocus();
  SHFullScreen(GetForegroundWindow(), kFullScreenFlags);
}

void GameFrame::startRace(int kind, int vehicleIndex, int trackIndex, LPCWSTR playerName, int exerciseRace) {
  vehicleKind = kind;
  exercise = exerciseRace ? 1 : 0;
  topSpeed = kind == 1 ? 60.0f : 120.0f;
  page->stopAnimation();
  page->clearScenes();
  page->hide();
  raceCanvas = new GameCanvas(this);
  addChild(raceCanvas, 0, 0, 10, 10);
  raceCanvas->setFocus();
  if (raceCanvas->getBackBuffer()) raceCanvas->getBackBuffer()->image()->fill(0);
  invalidate(true, nullptr);
  raceCanvas->setupRace(page->paintings, page->tracks, vehicleIndex, static_cast<int>(page->paintings.size()),
                        trackIndex, playerName);
  raceCanvas->startAnimation();
  raceTime = 0.0f;
}

void GameFrame::endRace(int outcome) {
  GameCanvas* race = raceCanvas;
  if (!race) return;
  invalidate(true, nullptr);
  race->stopAnimation();
  if (race->getSoundTable()) race->getSoundTable()->stopAll();
  ColorFadeTransition fadeOut(1.8f, 10, 0);
  race->runTransition(&fadeOut, false);
  std::u16string argument = u"ARG:intro";
  if (outcome == 1) {
    std::u16string vehicle = race->paintingName;
    for (char16_t& c : vehicle)
      if (c == u'_') c = u' ';
    // A race of no time (or a clock gone wrong) has no average speed.
    double speed = raceTime > 0.0f ? race->trackLength / raceTime * race->laps * 1.8 + 0.5 : 0.0;
    if (!(speed >= 0.0) || speed > 1.0e9) speed = 0.0;
    addScore(new ScoreRecord(race->trackName.c_str(), race->playerName.c_str(), vehicle.c_str(), todaysDate().c_str(),
                             raceTime, static_cast<int>(speed)));
    const float fps =
        race->fpsDisplayOn && race->fpsCount > 0 ? race->fpsSum / static_cast<float>(race->fpsCount) : -1.0f;
    char text[64];
    std::snprintf(text, sizeof text, "ARG:scoreboard/%f,", static_cast<double>(fps));
    argument = asciiText(text) + race->trackName;
  }
  relaunch(argument.c_str());
}

void GameFrame::relaunch(LPCWSTR argument) {
  WCHAR program[MAX_PATH + 1] = {};
  GetModuleFileName(nullptr, program, MAX_PATH);
  destroy();
  launchProcess(program, argument);
}

// --- Memory ---

int checkMemory(HWND owner, LPCWSTR programName, float need) {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  const float free = static_cast<float>(static_cast<double>(status.dwAvailPhys) / 1048576.0);
  if (free >= need) return IDYES;
  char numbers[2][32];
  std::snprintf(numbers[0], sizeof numbers[0], "%5.1f", static_cast<double>(need));
  std::snprintf(numbers[1], sizeof numbers[1], "%5.1f", static_cast<double>(free));
  const std::u16string name = programName ? programName : u"";
  const std::u16string text = name + u" needs " + asciiText(numbers[0]) + u"MB memory.\nFree memory is now " +
                              asciiText(numbers[1]) +
                              u"MB.\nSystem will adjust memory distribution to meet this requirement.\n\n"
                              u"Ingore warning and continue to run " +
                              name + u"?";
  return MessageBox(owner, text.c_str(), u"Memory Warning", MB_YESNO | MB_ICONEXCLAMATION);
}

// --- The program entry ---

GameFrame* openGameFrame(HINSTANCE instance, LPCWSTR argument) {
  auto* frame = new GameFrame(u"Velodrift", instance);
  if (!frame->create(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))) {
    delete frame;
    return nullptr;
  }
  const float pageScale = static_cast<float>(frame->getWidth()) / 240.0f;
  frame->show(SW_SHOW);
  frame->page = new GamePage(argument);
  frame->page->scale = pageScale;
  loadHandCursor(instance);
  if (parseArgument(argument).request == Request::Race) {
    frame->addChild(frame->page, 0, 0, 0, 0);  // the race takes the screen
  } else {
    frame->addChild(frame->page, 0, 0, frame->getWidth(), frame->getHeight());
    frame->page->setFocus();
  }
  SetForegroundWindow(frame->getHandle());
  return frame;
}

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
  (void)previous;
  (void)showCommand;
  LPCWSTR argument = nullptr;
  if (LPCWSTR arg = commandLine ? orv::base::wstrStr(commandLine, u"ARG:") : nullptr) {
    argument = arg + 4;
  } else if (checkMemory(nullptr, u"Velodrift", 6.0f) != IDYES) {
    return 1;
  }
  // A damaged archive, or one that cannot be read, would fail every file asked of it, each with a box of its
  // own: one box instead.
  const FileFault archive = faultyArchive();
  if (!archive.file.empty()) {
    reportFileFault(nullptr, archive);
    return 1;
  }
  GameFrame* frame = openGameFrame(instance, argument);
  int result = 0;
  if (frame) {
    frame->starting = false;
    if (frame->closeWaiting) PostMessage(frame->getHandle(), WM_CLOSE, 0, 0);
    result = static_cast<int>(pumpMessages(frame->getHandle()));
  }
  if (frame && frame->failed) result = 1;
  delete frame;
  closeArchives();
  return result;
}

}  // namespace velodrift::game
