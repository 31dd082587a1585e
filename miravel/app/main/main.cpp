// miravel: the voice music player. Runs on a device root (a demo root is made on a first run
// without one), headless with --script FILE, or in a window when a display is present.
//
//   miravel [--root DIR] [--script FILE] [--headless | --window]
//
// A script runs headless unless --window is given first; then it drives the window and its
// screenshots are the pixels the window shows.
// Script lines: tap X Y | down X Y | move X Y | up X Y | wait MS | command ID | select INDEX |
// answer YES|NO|OK | screenshot FILE.png | state | close | quit. Everything the player says and shows is
// written to standard output, one line each ("say: ...", "list: a|b", "status: ...").

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/ticks.h"
#include "compat/soundlib/soundlib.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "miravel/app/demo.h"
#include "miravel/app/device.h"
#include "miravel/app/resources.h"
#include "miravel/app/player.h"
#include "miravel/app/speech.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string U8(const CString& s) { return miravel::device::ToUtf8(s.Str()); }

// The main dialog without a window system: list box and status text kept here, timers run on the
// real clock by Pump, everything shown is printed.
class DialogView : public PlayerView {
 public:
  void ListReset() override {
    lines_.clear();
    selection_ = -1;
    listChanged_ = dirty_ = true;
  }
  void ListAdd(const CString& line) override {
    lines_.push_back(line);
    listChanged_ = dirty_ = true;
  }
  int ListCount() const override { return static_cast<int>(lines_.size()); }
  CString ListLine(int i) const override { return lines_.at(static_cast<std::size_t>(i)); }
  int ListSelection() const override { return selection_; }
  void ListSelect(int i) override {
    selection_ = i >= 0 && i < ListCount() ? i : -1;
    dirty_ = true;
    Print("select: " + std::to_string(selection_));
  }
  void ListRedraw() override { FlushList(); }
  void SetStatus(const CString& text) override {
    if (text == status_) return;
    status_ = text;
    dirty_ = true;
    Print("status: " + U8(text));
  }
  CString Status() const override { return status_; }
  void Repaint() override { dirty_ = true; }
  void StartTimer(UINT id, UINT ms) override { timers_[id] = {ms, Clock::now() + std::chrono::milliseconds(ms)}; }
  void StopTimer(UINT id) override { timers_.erase(id); }
  void MessageBox(const CString& text, const CString&) override {
    Print("box: " + U8(text) + (answers_.empty() ? "" : " -> " + answers_.front()));
    if (!answers_.empty()) answers_.erase(answers_.begin());
  }
  bool CheckShuffleItem(bool checked) override {
    if (FindMenuBarItem(MainMenuBar(), u"&Tools") < 0) return false;
    shuffleChecked_ = checked;
    Print(std::string("menu: shuffle ") + (checked ? "checked" : "unchecked"));
    return true;
  }
  // The help viewer runs as a process of its own; the player does not wait for it.
  void StartHelp(LPCTSTR page) override {
    Print("help: " + miravel::device::ToUtf8(page));
    CreateProcess(u"PegHelp.exe", page, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr);
  }
  // The display driver's power-management escape.
  bool DisplayPowerSupported() override {
    HDC dc = GetDC(nullptr);
    int escape = SETPOWERMANAGEMENT;
    int supported = ExtEscape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr);
    ReleaseDC(nullptr, dc);
    return supported > 0;
  }
  void SetDisplayPower(bool on) override {
    VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 1, on ? DWORD{VideoPowerOn} : DWORD{VideoPowerOff}};
    HDC dc = GetDC(nullptr);
    ExtEscape(dc, SETPOWERMANAGEMENT, sizeof power, reinterpret_cast<LPCSTR>(&power), 0, nullptr);
    ReleaseDC(nullptr, dc);
    displayOn_ = orv::ui::display_is_on();
    dirty_ = true;
    Print(std::string("display: ") + (displayOn_ ? "on" : "off"));
  }
  // A silent key-up of key 0x87 keeps the device's idle timer from switching it off.
  void KeepAwake() override { keybd_event(0x87, 0, 6, 0); }
  void PostQuit() override { quit_ = true; }
  void Say(const CString& text) override {
    Print("say: " + U8(text));
    speech.SayText(text);
  }
  void RemoveSongNames(const CStringArray& names) override {
    Print("vocabulary: remove " + std::to_string(names.GetSize()));
    speech.SetSongList(names);
    speech.RemoveSongNamesFromVocabulary();
  }
  void AddSongNames(const CStringArray& names) override {
    Print("vocabulary: add " + std::to_string(names.GetSize()));
    speech.SetSongList(names);
    speech.AddSongNamesToVocabulary();
  }
  bool SpeechInitialize() override { return speech.AppInitialize() == 0; }
  bool RecoInitialize() override { return speech.AppRecoInitialize() == 0; }
  bool RecoUninitialize() override { return speech.AppRecoUninitialize() == 0; }
  bool SpeechUninitialize() override { return speech.AppUninitialize() == 0; }

  CSpeechContext speech;

  void FlushList() {
    if (!listChanged_) return;
    listChanged_ = false;
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) joined += (i ? "|" : "") + U8(lines_[i]);
    Print("list: " + joined);
  }
  // Runs the timers that fall due within `ms` milliseconds of real time.
  void Pump(CPlayer& player, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      auto now = Clock::now();
      for (auto it = timers_.begin(); it != timers_.end();) {
        UINT id = it->first;
        if (it->second.due <= now) {
          it->second.due = now + std::chrono::milliseconds(it->second.period);
          player.OnTimer(id);  // may start or stop timers
          it = timers_.upper_bound(id);
        } else {
          ++it;
        }
      }
      FlushList();
      if (Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < end && !quit_);
  }
  void Answer(const std::string& a) { answers_.push_back(a); }
  bool Quit() const { return quit_; }
  bool TakeDirty() {
    bool d = dirty_;
    dirty_ = false;
    return d;
  }

  // The dialog's client area: the skin, the list box between the sides and the status line.
  Surface Render(CPlayer& player) {
    Surface s(240, 320, 0x000000);
    if (!displayOn_) return s;
    player.Paint(s);
    // The song list box and the status text: white text on black.
    const RECT list = FindControl(MainDialog(), kSongListBox)->rect;
    const int width = list.right - list.left;
    s.Fill(list.left, list.top, width, list.bottom - list.top, 0x000000);
    const int rows = (list.bottom - list.top - 4) / 12;
    int top = selection_ >= rows ? selection_ - rows + 1 : 0;
    for (int i = top; i < ListCount() && i < top + rows; ++i) {
      int y = list.top + 2 + (i - top) * 12;
      if (i == selection_) s.Fill(list.left, y - 1, width, 12, 0x204080);
      s.DrawText(list.left + 3, y, ListLine(i), 0xffffff, width - 6);
    }
    const RECT status = FindControl(MainDialog(), kStatusText)->rect;
    if (!status_.IsEmpty()) {
      s.Fill(status.left, status.top, status.right - status.left, status.bottom - status.top, 0x000000);
      s.DrawText(status.left + 2, status.top + 2, status_, 0xffffff, status.right - status.left - 4);
    }
    return s;
  }

  void Print(const std::string& line) { std::cout << line << std::endl; }

 private:
  struct Timer {
    UINT period;
    Clock::time_point due;
  };
  std::vector<CString> lines_;
  int selection_ = -1;
  bool listChanged_ = false;
  CString status_;
  std::map<UINT, Timer> timers_;
  std::vector<std::string> answers_;
  bool quit_ = false;
  bool dirty_ = true;
  bool displayOn_ = true;
  bool shuffleChecked_ = false;
};

// Where the dialog is shown: nowhere (its pixels are drawn on request), or an SDL2 window with
// the mouse as stylus.
class Face {
 public:
  Face(DialogView& view, CPlayer& player) : view_(view), player_(player) {}
  ~Face() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool OpenWindow() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    window_ = SDL_CreateWindow("Orvane Miravel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 240 * kScale,
                               320 * kScale, 0);
    renderer_ = window_ ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 240, 320)
                         : nullptr;
    if (texture_) std::cout << "window: " << SDL_GetCurrentVideoDriver() << std::endl;
    return texture_ != nullptr;
  }
  bool Windowed() const { return texture_ != nullptr; }

  // Runs the dialog for `ms` milliseconds: timers, and in a window its events and drawing.
  void Pump(int ms) {
    if (!Windowed()) {
      view_.Pump(player_, ms);
      return;
    }
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
          player_.OnClose();
          closed_ = true;
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
          down_ = true;
          player_.OnLButtonDown(e.button.x / kScale, e.button.y / kScale);
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
          down_ = false;
          player_.OnLButtonUp(e.button.x / kScale, e.button.y / kScale);
        } else if (e.type == SDL_MOUSEMOTION && down_) {
          player_.OnMouseMove(e.motion.x / kScale, e.motion.y / kScale);
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      view_.Pump(player_, static_cast<int>(std::clamp<long long>(left, 1, 20)));
      // The skin's bitmaps are read from disk at every paint: draw only what changed.
      if (view_.TakeDirty()) Present();
    } while (Clock::now() < end && !closed_ && !view_.Quit());
  }

  // The screenshot: in a window, the pixels the window shows (read back, scaled down).
  bool Screenshot(const std::string& path) {
    if (!Windowed()) return view_.Render(player_).SavePng(path);
    Present();
    std::vector<std::uint32_t> shown(240 * kScale * 320 * kScale);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), 240 * kScale * 4) != 0)
      return false;
    Surface s(240, 320);
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 240; ++x) s.SetPixel(x, y, shown[static_cast<std::size_t>(y * kScale) * 240 * kScale + x * kScale] & 0xffffff);
    return s.SavePng(path);
  }

  bool Closed() const { return closed_ || view_.Quit(); }

 private:
  void Present() {
    Surface s = view_.Render(player_);
    SDL_UpdateTexture(texture_, nullptr, s.Pixels().data(), 240 * 4);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }
  static constexpr int kScale = 2;
  DialogView& view_;
  CPlayer& player_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool down_ = false;
  bool closed_ = false;
};

int RunScript(Face& face, DialogView& view, CPlayer& player, const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "miravel: cannot read script " << path << "\n";
    return 2;
  }
  std::string line;
  int number = 0;
  bool closed = false;
  while (!face.Closed() && std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    int x = 0, y = 0;
    if (verb == "tap" && words >> x >> y) {
      player.OnLButtonDown(x, y);
      player.OnLButtonUp(x, y);
    } else if (verb == "down" && words >> x >> y) {
      player.OnLButtonDown(x, y);
    } else if (verb == "move" && words >> x >> y) {
      player.OnMouseMove(x, y);
    } else if (verb == "up" && words >> x >> y) {
      player.OnLButtonUp(x, y);
    } else if (verb == "wait" && words >> x) {
      face.Pump(x);
    } else if (verb == "command" && words >> x) {
      player.OnCommand(static_cast<UINT>(x));
    } else if (verb == "select" && words >> x) {
      view.ListSelect(x);
      player.PlaySelectedSong();
    } else if (verb == "answer" && words >> verb) {
      view.Answer(verb);
    } else if (verb == "screenshot" && words >> verb) {
      if (!face.Screenshot(verb)) std::cerr << "miravel: cannot write " << verb << "\n";
    } else if (verb == "state") {
      const CStringArray& list = player.CurrentList();
      int i = player.Current();
      view.Print("state: current=" + std::to_string(i) +
                 " playing=" + (FSOUND_IsPlaying(player.Channel()) && !FSOUND_GetPaused(player.Channel()) ? "1" : "0") +
                 " volume=" + std::to_string(player.skin.GetSkinVolume()) +
                 " song=" + (i >= 0 && i < list.GetSize() ? U8(list[i]) : std::string()));
    } else if (verb == "close") {
      player.OnClose();
      closed = true;
    } else if (verb == "quit") {
      break;
    } else if (verb == "key" || verb == "mic") {
      // Hardware keys and the microphone belong to the speech side, not built yet.
    } else {
      std::cerr << "miravel: script line " << number << " not understood: " << line << "\n";
      return 2;
    }
    view.FlushList();
  }
  if (!closed && !face.Closed()) player.OnClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, script;
  // ORV_FACE=headless|window chooses the face; otherwise ORV_HEADLESS or no display means headless.
  const char* faceEnv = std::getenv("ORV_FACE");
  bool window = faceEnv && std::string(faceEnv) == "window";
  bool headless = !window && ((faceEnv && std::string(faceEnv) == "headless") || std::getenv("ORV_HEADLESS") != nullptr);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--script" && i + 1 < argc) {
      script = argv[++i];
      if (!window) headless = true;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--window") {
      window = true;
      headless = false;
    } else {
      std::cerr << "usage: miravel [--root DIR] [--script FILE] [--headless | --window]\n";
      return 2;
    }
  }
  if (!root.empty()) SetDeviceRoot(root);
  // Without a root of its own choosing the player makes its demo device on the first run.
  const char* envRoot = std::getenv("DEVICE_ROOT");
  if (root.empty() && !(envRoot && *envRoot) && miravel::demo::CreateDemoRoot())
    std::cout << "demo: device created in " << DeviceRoot() << std::endl;
  soundlib::SetPathResolver([](const std::string& path) {
    HostPath host = MapDevicePath(CodePageToWide(path));
    return host ? host.path : std::string();
  });

  DialogView view;
  CPlayer player(view);
  g_playlistMessageBox = [](LPCTSTR text) { std::cout << "box: " << miravel::device::ToUtf8(text) << std::endl; };
  CSettings reader;
  CString installDir = reader.ReadRegString(u"InstallDir") + u"\\";
  view.speech.dataDirectory = installDir;
  view.speech.messageBox = [](LPCTSTR text) { std::cout << "box: " << miravel::device::ToUtf8(text) << std::endl; };
  player.StartUp(installDir);
  view.speech.voiceAnnotation = player.Settings().sVoiceTypeOption;

  int rc = 0;
  Face face(view, player);
  if (!headless && !face.OpenWindow()) std::cerr << "miravel: no display, running without a window\n";
  if (!script.empty()) {
    rc = RunScript(face, view, player, script);
  } else {
    while (!face.Closed()) face.Pump(1000);  // until the window is closed (or forever without one)
  }
  FSOUND_Close();  // completes the audio output
  return rc;
}
