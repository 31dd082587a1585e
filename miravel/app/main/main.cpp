// miravel: the voice music player. Runs on a device root (a demo root is made on a first run
// without one), headless with --script FILE, or in a window when a display is present.
//
//   miravel [--root DIR] [--script FILE] [--headless | --window]
//
// A script runs headless unless --window is given; then it drives the window. Scripts are the
// user interface's own (tap, down, move, up, key, wait, answer, command, close, screenshot, quit).
// Everything the player says and shows is also written to standard output, one line each
// ("say: ...", "list: a|b", "status: ...", "select: N", "box: ...").

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "compat/aygshell/aygshell.h"
#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/gx/gx.h"
#include "compat/soundlib/soundlib.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "miravel/app/demo.h"
#include "miravel/app/device.h"
#include "miravel/app/resources.h"
#include "miravel/app/player.h"
#include "miravel/app/speech.h"

namespace {

std::string U8(const CString& s) { return miravel::device::ToUtf8(s.Str()); }
void Print(const std::string& line) { std::cout << line << std::endl; }

// A message box of the user interface, also written to standard output.
void ShowBox(HWND owner, const CString& text, const CString& title) {
  Print("box: " + U8(text));
  ::MessageBox(owner, text, title, MB_OK);
}

// The main dialog: a window over the whole screen that shows the skin, the song list and the
// status text, takes the stylus and runs the player's timers.
class DialogView : public PlayerView {
 public:
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND Window() const { return hwnd_; }

  void ListReset() override {
    lines_.clear();
    selection_ = -1;
    listChanged_ = true;
    Repaint();
  }
  void ListAdd(const CString& line) override {
    lines_.push_back(line);
    listChanged_ = true;
    Repaint();
  }
  int ListCount() const override { return static_cast<int>(lines_.size()); }
  CString ListLine(int i) const override { return lines_.at(static_cast<std::size_t>(i)); }
  int ListSelection() const override { return selection_; }
  void ListSelect(int i) override {
    selection_ = i >= 0 && i < ListCount() ? i : -1;
    Repaint();
    Print("select: " + std::to_string(selection_));
  }
  void ListRedraw() override { FlushList(); }
  void SetStatus(const CString& text) override {
    if (text == status_) return;
    status_ = text;
    Repaint();
    Print("status: " + U8(text));
  }
  CString Status() const override { return status_; }
  void Repaint() override {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  }
  void StartTimer(UINT id, UINT ms) override {
    if (hwnd_) SetTimer(hwnd_, id, ms, nullptr);
  }
  void StopTimer(UINT id) override {
    if (hwnd_) KillTimer(hwnd_, id);
  }
  void MessageBox(const CString& text, const CString& title) override { ShowBox(hwnd_, text, title); }
  bool CheckShuffleItem(bool checked) override {
    if (FindMenuBarItem(MainMenuBar(), u"&Tools") < 0) return false;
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
    Repaint();
    Print(std::string("display: ") + (displayOn_ ? "on" : "off"));
  }
  // A silent key-up of key 0x87 keeps the device's idle timer from switching it off.
  void KeepAwake() override { keybd_event(0x87, 0, 6, 0); }
  void PostQuit() override { PostQuitMessage(0); }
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
  // The dialog's client area: the skin, the list box between the sides and the status line.
  Surface Render(CPlayer& player) {
    Surface s(240, 320, 0x000000);
    if (!displayOn_) return s;
    player.Paint(s);
    // The song list box and the status text: white text on black.
    const RECT list = ControlRect(kSongListBox);
    const int width = list.right - list.left;
    s.Fill(list.left, list.top, width, list.bottom - list.top, 0x000000);
    const int rows = (list.bottom - list.top - 4) / 12;
    int top = selection_ >= rows ? selection_ - rows + 1 : 0;
    for (int i = top; i < ListCount() && i < top + rows; ++i) {
      int y = list.top + 2 + (i - top) * 12;
      if (i == selection_) s.Fill(list.left, y - 1, width, 12, 0x204080);
      s.DrawText(list.left + 3, y, ListLine(i), 0xffffff, width - 6);
    }
    const RECT status = ControlRect(kStatusText);
    if (!status_.IsEmpty()) {
      s.Fill(status.left, status.top, status.right - status.left, status.bottom - status.top, 0x000000);
      s.DrawText(status.left + 2, status.top + 2, status_, 0xffffff, status.right - status.left - 4);
    }
    return s;
  }

 private:
  HWND hwnd_ = nullptr;
  std::vector<CString> lines_;
  int selection_ = -1;
  bool listChanged_ = false;
  CString status_;
  bool displayOn_ = true;
};

// While a script runs on the real clock, this timer keeps the message queue turning so that the
// script's waits end on time.
constexpr UINT kScriptTimer = 0x5c41;

DialogView* g_view = nullptr;
CPlayer* g_player = nullptr;
bool g_closed = false;

// Draws the dialog into the screen under its window.
void PaintDialog(HWND hwnd) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  RECT where;
  GetWindowRect(hwnd, &where);
  Surface s = g_view->Render(*g_player);
  std::uint16_t* screen = orv::ui::lock_screen();
  for (int y = 0; y < s.Height(); ++y) {
    int sy = where.top + y;
    if (sy < 0 || sy >= orv::ui::kScreenHeight) continue;
    for (int x = 0; x < s.Width(); ++x) {
      int sx = where.left + x;
      if (sx < 0 || sx >= orv::ui::kScreenWidth) continue;
      std::uint32_t c = s.Pixel(x, y);
      screen[sy * orv::ui::kScreenWidth + sx] =
          static_cast<std::uint16_t>(((c >> 8) & 0xf800) | ((c >> 5) & 0x07e0) | ((c >> 3) & 0x001f));
    }
  }
  orv::ui::unlock_screen(true);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_PAINT:
      PaintDialog(hwnd);
      return 0;
    case WM_TIMER:
      if (wParam == kScriptTimer) return 0;
      g_player->OnTimer(static_cast<UINT>(wParam));
      break;
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      g_player->OnLButtonDown(x, y);
      break;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd) g_player->OnMouseMove(x, y);
      break;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      g_player->OnLButtonUp(x, y);
      break;
    case WM_COMMAND:
      g_player->OnCommand(LOWORD(wParam));
      break;
    case WM_CLOSE:
      if (!g_closed) {
        g_closed = true;
        g_player->OnClose();
        GXCloseInput();
      }
      DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  g_view->FlushList();
  return 0;
}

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
    HostPath host = MapDevicePath(CodePageToWide(path));
    return host ? host.path : std::string();
  });

  Print(std::string("face: ") + (orv::ui::start_face() == orv::ui::Face::Window ? "window" : "headless"));
  WNDCLASS wc{};
  wc.lpfnWndProc = DialogProc;
  wc.lpszClassName = u"MiravelDialog";
  RegisterClass(&wc);

  DialogView view;
  CPlayer player(view);
  g_view = &view;
  g_player = &player;
  HWND hwnd = CreateWindow(u"MiravelDialog", MainDialog().title, WS_POPUP | WS_VISIBLE, 0, 0, orv::ui::kScreenWidth,
                           orv::ui::kScreenHeight, nullptr, nullptr, nullptr, nullptr);
  view.Attach(hwnd);
  SetActiveWindow(hwnd);
  // The script starts with the dialog: it answers the message boxes of the start-up too.
  if (!script.empty()) {
    std::string error;
    if (!orv::ui::start_script(script, &error)) {
      std::cerr << "miravel: " << error << "\n";
      return 2;
    }
    // The sound library plays on the real clock, so the script's waits are real time too.
    orv::ui::use_real_clock();
    SetTimer(hwnd, kScriptTimer, 10, nullptr);
  }
  // The shell shows the player's title; the hardware keys come through the game input library.
  SHSetNavBarText(hwnd, u"Orvane Miravel");
  Print("title: " + miravel::device::ToUtf8(orv::aygshell::state().navBarText));
  GXOpenInput();
  Print(std::string("input: ") + (orv::gx::input_open() ? "open" : "closed"));
  g_playlistMessageBox = [](LPCTSTR text) { ShowBox(g_view->Window(), text, CString()); };
  CSettings reader;
  CString installDir = reader.ReadRegString(u"InstallDir") + u"\\";
  view.speech.dataDirectory = installDir;
  view.speech.messageBox = [](LPCTSTR text) { ShowBox(g_view->Window(), text, CString()); };
  player.StartUp(installDir);
  view.speech.voiceAnnotation = player.Settings().sVoiceTypeOption;
  view.FlushList();

  // Until the dialog closes (or the script ends).
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (!g_closed) {
    g_closed = true;
    player.OnClose();
    GXCloseInput();
  }
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  orv::ui::stop_face();
  FSOUND_Close();  // completes the audio output
  return 0;
}
