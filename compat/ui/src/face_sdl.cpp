// The faces: headless, or an SDL2 window showing the screen, with the mouse as the stylus and the
// keyboard as the device's keys. The window runs on a thread of its own. It opens at the largest whole
// multiple of 240x320 that fits the display (at least 1x), can be resized, and always shows the whole
// screen, centred, at a whole multiple when one fits and smaller when the window is smaller. It is made
// hidden, when the face starts, and shown on the desktop once the program first shows a window or draws
// on the screen: a start that ends before (another instance runs, a refused root) shows nothing there, and
// says no "window face: ..." line. What the desktop does to the window (the focus given to another window, a
// minimise, the window shown again) reaches the program's windows as their activation and size.
//
// Keyboard map of the window face:
//   arrow keys      direction pad (VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT)
//   Return          action / Enter (VK_RETURN)
//   F1 .. F5        application buttons 1 to 5 (0xC1 .. 0xC5; F1 is the talk button of the player)
//   F6              the device's action key (0x86)
//   (F1 .. F12      themselves instead, for a program that asked with useFunctionKeys)
//   letters, digits, Space, Backspace, Delete, Escape, Tab, Home, End, Page Up/Down, Insert: themselves
// Characters are what the desktop's keyboard and input method type (SDL's text input), each one of the
// controls' 16-bit text as WM_CHAR; one past it (a pair of surrogates) is refused with the desktop's bell.
// A letter, digit or Space still arrives as its key, and its character comes only as that text (Shift+1
// types "!", not "1").
#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/tool.h"
#include "desktop_front.h"
#include "internal.h"
#include "window_internal.h"

namespace orv::ui {

namespace {

struct FaceState {
  std::mutex m;
  std::condition_variable cv;
  bool chosen = false;
  Face face = Face::Headless;
  std::thread thread;
  bool stop = false;
  bool ready = false;
  bool failed = false;
  std::string why;       // why the window could not open
  bool closing = false;  // a close request came (endFaceWait): a wait for the display that it meets ends
  bool ended = false;    // the window's thread has let go of its window and returns
  // A wait for the display was given up or ended by a close request: the display does not answer, and the
  // close of the face waits for it no more.
  bool unanswered = false;
  std::string title = "Orvane";
  // Screenshot requests.
  bool shotWanted = false;
  bool shotDone = false;
  bool shotOk = false;
  std::vector<std::uint32_t> shot;
  std::string shotError;
  // Requests to minimise the window or bring it to the desktop's front, numbered in the order they come
  // (the latest of each kind); the window's thread takes them in that order, and answers the latest
  // request to come to the front it took with what the desktop shows of the window.
  unsigned long deskRequests = 0, minimiseAsked = 0, frontAsked = 0;
  bool frontByPerson = false;  // one of the requests not yet taken came from the person (another start)
  unsigned long frontAnswered = 0;
  DesktopShows frontShown = DesktopShows::NoWindow;
};

FaceState& fs() {
  static FaceState* f = new FaceState;
  return *f;
}

// A display whose server takes the connection and then does not answer (stopped in its terminal, held in a
// debugger) keeps the window's thread in SDL's call to it, which nothing can interrupt: at the start, at a
// screenshot, at the window's close. After kDisplayWaitTold the wait says what it waits for; after
// kDisplayWait, or at a close request, the program goes on or ends without that thread.
constexpr auto kDisplayWaitTold = std::chrono::seconds(2);
constexpr auto kDisplayWait = std::chrono::seconds(20);
// How long the desktop's window manager is given to show the window at the front before a request to
// bring it there is answered with what the desktop shows; a request that is not answered by then and a
// second more (a display that does not answer) is answered as such.
constexpr auto kFrontSettle = std::chrono::seconds(2);

long long displayWaitSeconds() {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kDisplayWait).count());
}

// The display the window face opens on, as the environment names it, as a line shows it.
std::string displayName() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return orv::base::shownText(x && *x ? x : wayland && *wayland ? wayland : "");
}

enum class DisplayWait { Answered, Closed, GivenUp };

// Waits, with the face's lock held through `lock`, until `answered`: says after kDisplayWaitTold that it
// waits, and what it gives up (`givenUp`), and gives up after kDisplayWait. A close request that comes
// meanwhile ends it, and so does one that came before when `closedBefore` counts it. A display that did not
// answer an earlier wait is not waited for again.
template <class Answered>
DisplayWait waitForDisplay(std::unique_lock<std::mutex>& lock, Answered answered, const char* givenUp,
                           bool closedBefore) {
  FaceState& f = fs();
  const bool closingAtStart = f.closing && !closedBefore;
  const bool unansweredBefore = f.unanswered;
  const auto closed = [&] { return f.closing && !closingAtStart; };
  const auto over = [&] { return answered() || closed() || f.unanswered; };
  const auto start = std::chrono::steady_clock::now();
  if (!f.cv.wait_until(lock, start + kDisplayWaitTold, over)) {
    lock.unlock();
    std::fprintf(stderr, "%s: waiting for the display \"%s\" to answer; %s unless it answers within %lld s\n",
                 program_invocation_short_name, displayName().c_str(), givenUp, displayWaitSeconds());
    lock.lock();
    f.cv.wait_until(lock, start + kDisplayWait, over);
  }
  if (answered()) return DisplayWait::Answered;
  f.unanswered = true;
  return closed() || (unansweredBefore && f.closing) ? DisplayWait::Closed : DisplayWait::GivenUp;
}

// Ends the process around a window's thread that the display holds: at once by the close request's signal,
// or, the wait given up, with `givenUp` and status 1. Called without the face's lock.
[[noreturn]] void endWithoutDisplay(DisplayWait how, const std::string& givenUp) {
  if (how == DisplayWait::Closed) {
    std::fprintf(stderr, "%s: closed while waiting for the display \"%s\" to answer\n", program_invocation_short_name,
                 displayName().c_str());
    std::fflush(nullptr);
    endOnCloseSignal();
  }
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, givenUp.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// Whether an X server listens on the local display DISPLAY names (":N", ":N.S" or "unix:N"): its socket,
// the abstract one or the one in /tmp/.X11-unix, takes a connection. A server that takes it and still lets
// no window open refuses this program (most often for want of an authorization it takes).
bool localXServerListens() {
  const char* display = std::getenv("DISPLAY");
  if (!display) return false;
  std::string named = display;
  if (named.rfind("unix:", 0) == 0) named.erase(0, 4);
  if (named.empty() || named[0] != ':') return false;
  const std::string number =
      named.substr(1, named.find('.') == std::string::npos ? std::string::npos : named.find('.') - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (listens) return true;
  }
  return false;
}

std::atomic<bool> g_dirty{true};
// The program has shown a window or drawn on the screen: the window is shown on the desktop.
std::atomic<bool> g_showWanted{false};
// Whether this is the first want of the window shown (the window's thread is to be woken for it).
bool firstShowWanted() { return !g_showWanted.load() && !g_showWanted.exchange(true); }
// The event type that wakes the window's thread (0 until the window exists).
std::atomic<Uint32> g_wakeEvent{0};

void wakeWindow() {
  if (const Uint32 type = g_wakeEvent.load()) {
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
  }
}
std::atomic<int> g_bellsWanted{0};
std::atomic<bool> g_functionKeys{false};

// The largest whole multiple of the screen that fits the display's usable area, at least 1.
int openingScale(int* displayWidth, int* displayHeight) {
  SDL_Rect usable{0, 0, screenWidth(), screenHeight()};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  *displayWidth = usable.w;
  *displayHeight = usable.h;
  return std::max(1, std::min(usable.w / screenWidth(), usable.h / screenHeight()));
}

UINT vkFromSdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (g_functionKeys && k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_F1: return 0xC1;
    case SDLK_F2: return 0xC2;
    case SDLK_F3: return 0xC3;
    case SDLK_F4: return 0xC4;
    case SDLK_F5: return 0xC5;
    case SDLK_F6: return 0x86;
    default: return 0;
  }
}

// Whether the desktop's input method types the key's character as text of its own: the keys that type a
// printable character (Return, Backspace and the like give none there).
bool typesItsCharacterApart(SDL_Keycode k) {
  return (k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9) || k == SDLK_SPACE;
}

// Why the display gives the window face no video driver anybody sees ("" when it gives one): where no server
// answers on the display, SDL falls back to a driver that draws where nobody sees it; a driver the user named
// in SDL_VIDEODRIVER is taken as chosen.
std::string unseenDriver() {
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const char* driver = SDL_GetCurrentVideoDriver();
  if ((named && *named) || (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)))
    return "";
  if (localXServerListens())
    return "the X server there refuses this program (most often it takes no authorization this user has: "
           "XAUTHORITY, or ~/.Xauthority, names none for it)";
  return std::string("no X11 or Wayland server answers there (SDL would draw with its \"") + (driver ? driver : "") +
         "\" driver, which nobody sees)";
}

// The window of the window face, on the face's thread: opened hidden, shown on the desktop once the program
// shows a window or draws, fed the person's input and the desktop's news of it, brought to the desktop's
// front or minimised as the program asks, and drawn from the screen.
class FaceWindow {
 public:
  FaceWindow() = default;
  ~FaceWindow();
  FaceWindow(const FaceWindow&) = delete;
  FaceWindow& operator=(const FaceWindow&) = delete;

  // Opens the window, hidden, and tells the face whether it is there (and else why not).
  bool open();
  // Serves the window until the face is stopped.
  void run();

 private:
  bool create(std::string* why);
  void showOnDesktop();
  void serveFront();
  void handle(const SDL_Event& ev);
  void followDesktop(Uint8 event);
  void draw(bool wantShot);
  ScreenPlace place() const;

  bool video_ = false;
  SDL_Window* win_ = nullptr;
  SDL_Renderer* ren_ = nullptr;
  SDL_Texture* tex_ = nullptr;
  std::string opened_;  // said once the window shows on the desktop
  std::unique_ptr<DesktopFront> front_;
  std::vector<std::uint32_t> argb_;
  bool mouseDown_ = false;
  POINT p_{0, 0};
  bool onDesktop_ = false;
  // What the desktop shows of the window, as its events tell: the face's window starts with the focus.
  bool focused_ = true, minimised_ = false;
  unsigned long minimiseTaken_ = 0, frontTaken_ = 0, frontDone_ = 0;
  std::chrono::steady_clock::time_point frontUntil_{};
};

FaceWindow::~FaceWindow() {
  g_wakeEvent = 0;
  front_.reset();
  if (tex_) SDL_DestroyTexture(tex_);
  if (ren_) SDL_DestroyRenderer(ren_);
  if (win_) SDL_DestroyWindow(win_);
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool FaceWindow::open() {
  // A click that gives the window the focus is the click the person made: SDL would drop one it takes
  // within 10 ms of taking the focus, which a busy program takes together however far apart they came.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  std::string why;
  video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!video_) why = SDL_GetError();
  else if (!(why = unseenDriver()).empty()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }
  const bool ok = video_ && create(&why);
  FaceState& f = fs();
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.ready = true;
    f.failed = !ok;
    f.why = why;
  }
  f.cv.notify_all();
  return ok;
}

// The window at the largest whole multiple of the screen that fits the display, its renderer, the texture
// the screen is drawn through, the keyboard's text and the event that wakes the window's thread.
bool FaceWindow::create(std::string* why) {
  int displayWidth = 0, displayHeight = 0;
  const int scale = openingScale(&displayWidth, &displayHeight);
  std::string title;
  {
    std::lock_guard<std::mutex> lock(fs().m);
    title = fs().title;
  }
  win_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth() * scale,
                          screenHeight() * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (win_) {
    SDL_SetWindowMinimumSize(win_, screenWidth() / 2, screenHeight() / 2);
    opened_ = "window face: " + std::to_string(screenWidth() * scale) + "x" + std::to_string(screenHeight() * scale) +
              " at " + std::to_string(scale) + "x on a " + std::to_string(displayWidth) + "x" +
              std::to_string(displayHeight) + " display\n";
  }
  ren_ = win_ ? SDL_CreateRenderer(win_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  tex_ = ren_ ? SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenWidth(),
                                  screenHeight())
              : nullptr;
  Uint32 wake = static_cast<Uint32>(-1);
  if (tex_) {
    SDL_StartTextInput();
    wake = SDL_RegisterEvents(1);
  }
  if (wake == static_cast<Uint32>(-1)) {
    *why = SDL_GetError();
    return false;
  }
  g_wakeEvent = wake;
  front_ = std::make_unique<DesktopFront>(win_);
  argb_.assign(static_cast<std::size_t>(screenWidth()) * screenHeight(), 0);
  return true;
}

ScreenPlace FaceWindow::place() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(win_, &w, &h);
  return windowScreenPlace(w, h);
}

// Shows the window on the desktop, once (a request to come to the front before shows it too), and what the
// screen holds in it; the window face is said from then on.
void FaceWindow::showOnDesktop() {
  if (onDesktop_) return;
  onDesktop_ = true;
  SDL_ShowWindow(win_);
  std::fputs(opened_.c_str(), stderr);
  g_dirty = true;
}

// The latest request to come to the desktop's front is asked of the desktop (unless the window is there
// already), then answered once the desktop shows the window there, or with what it shows at the bound.
// A minimise asked after the latest request to come to the front is what the program wants now: the
// window is minimised and that request answered with what the desktop shows.
void FaceWindow::serveFront() {
  FaceState& f = fs();
  bool fresh = false, byPerson = false, minimise = false;
  {
    std::lock_guard<std::mutex> lock(f.m);
    if (f.minimiseAsked != minimiseTaken_) {
      minimiseTaken_ = f.minimiseAsked;
      minimise = minimiseTaken_ > f.frontAsked;
    }
    if (f.frontAsked != frontTaken_) {
      frontTaken_ = f.frontAsked;
      byPerson = std::exchange(f.frontByPerson, false);
      fresh = true;
    }
  }
  if (minimise) SDL_MinimizeWindow(win_);
  if (!fresh && frontDone_ == frontTaken_) return;
  if (fresh && !minimise) showOnDesktop();
  const DesktopShows shown = front_->shows();
  const auto now = std::chrono::steady_clock::now();
  if (fresh && !minimise && shown != DesktopShows::Front) {
    front_->ask(byPerson);
    frontUntil_ = now + kFrontSettle;
    return;
  }
  if (shown != DesktopShows::Front && !minimise && now < frontUntil_) return;
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.frontAnswered = frontTaken_;
    f.frontShown = shown;
  }
  f.cv.notify_all();
  frontDone_ = frontTaken_;
}

// The desktop's news of the window reaches the program: the focus given or taken away, the window minimised
// (or unmapped) and shown again. The desktop giving back a window the program had minimised itself gives
// back the program's window too.
void FaceWindow::followDesktop(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: minimised_ = true; break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      minimised_ = false;
      if (event == SDL_WINDOWEVENT_RESTORED) bringBackMinimized();
      break;
    default: return;
  }
  desktopShows(focused_, minimised_);
}

void FaceWindow::handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT && windowPointToScreen(place(), ev.button.x, ev.button.y, &p_)) {
        mouseDown_ = true;
        stylusDown(p_.x, p_.y);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT && mouseDown_) {
        mouseDown_ = false;
        windowPointToScreen(place(), ev.button.x, ev.button.y, &p_);
        stylusUp(p_.x, p_.y);
      }
      break;
    case SDL_MOUSEMOTION:
      windowPointToScreen(place(), ev.motion.x, ev.motion.y, &p_);
      stylusMove(p_.x, p_.y);
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      const int notches = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
      if (windowPointToScreen(place(), x, y, &p_)) wheelEvent(p_.x, p_.y, notches);
      break;
    }
    case SDL_WINDOWEVENT:
      g_dirty = true;
      followDesktop(ev.window.event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (UINT vk = vkFromSdl(ev.key.keysym.sym))
        keyboardKey(vk, ev.type == SDL_KEYDOWN, typesItsCharacterApart(ev.key.keysym.sym));
      break;
    case SDL_TEXTINPUT: typeText(orv::base::utf8ToWide(ev.text.text)); break;
    case SDL_QUIT:
      if (HWND active = GetActiveWindow()) PostMessage(active, WM_CLOSE, 0, 0);
      break;
    default: break;
  }
}

// Draws the screen into the window, and when a screenshot is asked for, reads back what the window shows at
// the middle of each screen pixel.
void FaceWindow::draw(bool wantShot) {
  std::vector<std::uint16_t> px = screenPixels();
  const bool on = displayIsOn();
  for (std::size_t i = 0; i < px.size(); ++i) argb_[i] = on ? (0xFF000000u | rgbFromRgb565(px[i])) : 0xFF000000u;
  SDL_UpdateTexture(tex_, nullptr, argb_.data(), screenWidth() * 4);
  SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
  SDL_RenderClear(ren_);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(ren_, &outW, &outH);
  const ScreenPlace at = windowScreenPlace(outW, outH);
  const SDL_Rect shown{at.x, at.y, at.width, at.height};
  SDL_RenderCopy(ren_, tex_, nullptr, &shown);
  if (wantShot) {
    std::vector<std::uint32_t> full(static_cast<std::size_t>(outW) * outH);
    const int rc = SDL_RenderReadPixels(ren_, nullptr, SDL_PIXELFORMAT_ARGB8888, full.data(), outW * 4);
    FaceState& f = fs();
    std::lock_guard<std::mutex> lock(f.m);
    f.shotOk = rc == 0;
    f.shotError = rc == 0 ? "" : SDL_GetError();
    f.shot.assign(argb_.size(), 0);
    for (int y = 0; y < screenHeight(); ++y)
      for (int x = 0; x < screenWidth(); ++x) {
        const int wx = shown.x + static_cast<int>((2LL * x + 1) * shown.w / (2 * screenWidth()));
        const int wy = shown.y + static_cast<int>((2LL * y + 1) * shown.h / (2 * screenHeight()));
        f.shot[static_cast<std::size_t>(y) * screenWidth() + x] =
            full[static_cast<std::size_t>(wy) * outW + wx] & 0xFFFFFF;
      }
    f.shotWanted = false;
    f.shotDone = true;
    f.cv.notify_all();
  }
  SDL_RenderPresent(ren_);
}

void FaceWindow::run() {
  FaceState& f = fs();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(f.m);
      if (f.stop) break;
    }
    // Sleeps until the desktop or the program has something for the window (a changed screen, a
    // screenshot, a minimise or the end push a wake-up event).
    // While a request to come to the front waits for the desktop, the window looks again every 20 ms.
    SDL_Event ev;
    // A bell is rung as soon as the event that wanted it is handled, before the events after it.
    for (bool any = SDL_WaitEventTimeout(&ev, frontDone_ != frontTaken_ ? 20 : 250) != 0; any;
         any = SDL_PollEvent(&ev) != 0) {
      handle(ev);
      for (int n = g_bellsWanted.exchange(0); n > 0; --n) front_->ring();
    }
    if (g_showWanted) showOnDesktop();
    serveFront();
    bool wantShot;
    {
      std::lock_guard<std::mutex> lock(f.m);
      wantShot = f.shotWanted;
    }
    if (g_dirty.exchange(false) || wantShot) draw(wantShot);
  }
}

void windowThread() {
  {
    FaceWindow window;
    if (window.open()) window.run();
  }
  FaceState& f = fs();
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.ended = true;
  }
  f.cv.notify_all();
}

}  // namespace

ScreenPlace windowScreenPlace(int windowWidth, int windowHeight) {
  double scale =
      std::min(static_cast<double>(windowWidth) / screenWidth(), static_cast<double>(windowHeight) / screenHeight());
  if (scale >= 1) scale = std::floor(scale);
  int w = std::max(1, static_cast<int>(screenWidth() * scale)),
      h = std::max(1, static_cast<int>(screenHeight() * scale));
  return ScreenPlace{(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

bool windowPointToScreen(const ScreenPlace& place, int x, int y, POINT* screen) {
  bool inside = x >= place.x && y >= place.y && x < place.x + place.width && y < place.y + place.height;
  screen->x = std::clamp(static_cast<int>(static_cast<long long>(x - place.x) * screenWidth() / place.width), 0,
                         screenWidth() - 1);
  screen->y = std::clamp(static_cast<int>(static_cast<long long>(y - place.y) * screenHeight() / place.height), 0,
                         screenHeight() - 1);
  return inside;
}

void markScreenChanged() {
  const bool show = firstShowWanted();
  if (!g_dirty.exchange(true) || show) wakeWindow();
}

void faceShow() {
  if (firstShowWanted()) wakeWindow();
}

void faceMinimize() {
  {
    std::lock_guard<std::mutex> lock(fs().m);
    if (fs().face != Face::Window) return;
    fs().minimiseAsked = ++fs().deskRequests;
  }
  wakeWindow();
}

namespace {

// Counts a request to come to the desktop's front and wakes the window's thread to take it; false without
// a window (headless, or before the window opens: it opens in front). Face lock held through `lock`.
bool askFront(std::unique_lock<std::mutex>& lock, bool byPerson, unsigned long* asked) {
  FaceState& f = fs();
  if (f.face != Face::Window || !f.ready || f.failed || f.ended || !g_wakeEvent.load()) return false;
  *asked = f.frontAsked = ++f.deskRequests;
  f.frontByPerson = f.frontByPerson || byPerson;
  lock.unlock();
  wakeWindow();
  lock.lock();
  return true;
}

}  // namespace

void faceToFront() {
  std::unique_lock<std::mutex> lock(fs().m);
  unsigned long asked = 0;
  askFront(lock, false, &asked);
}

DesktopShows bringFaceToFront() {
  FaceState& f = fs();
  std::unique_lock<std::mutex> lock(f.m);
  unsigned long asked = 0;
  if (!askFront(lock, true, &asked)) return DesktopShows::NoWindow;
  const bool answered =
      f.cv.wait_for(lock, kFrontSettle + std::chrono::seconds(1), [&] { return f.frontAnswered >= asked || f.ended; });
  if (!answered || f.frontAnswered < asked) return DesktopShows::NoAnswer;
  return f.frontShown;
}

void faceBell() {
  if (currentFace() != Face::Window) return;
  ++g_bellsWanted;
  wakeWindow();
}

void useFunctionKeys() { g_functionKeys = true; }

void setWindowTitle(const std::string& title) {
  std::lock_guard<std::mutex> lock(fs().m);
  fs().title = title;
}

Face startFace() {
  FaceState& f = fs();
  std::unique_lock<std::mutex> lock(f.m);
  if (f.chosen) return f.face;
  f.chosen = true;
  const char* forced = std::getenv("ORV_FACE");
  bool window;
  if (forced && std::strcmp(forced, "window") == 0) window = true;
  else if (forced && std::strcmp(forced, "headless") == 0) window = false;
  else {
    const char* headless = std::getenv("ORV_HEADLESS");
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    window = !(headless && std::strcmp(headless, "0") != 0) && display;
  }
  if (!window) return f.face = Face::Headless;
  std::string refused;
  f.thread = orv::base::startThread(windowThread, &refused);
  if (!f.thread.joinable()) {
    std::fprintf(stderr, "window face unavailable (cannot start its thread: %s); running headless\n", refused.c_str());
    return f.face = Face::Headless;
  }
  // Until the window's thread has its window or its failure: told once it lasts, given up at its bound, and
  // ended by a close request, one that came before among them (the program has nothing to close yet).
  const DisplayWait waited = waitForDisplay(
      lock, [&] { return f.ready; }, "the start is given up", true);
  if (waited != DisplayWait::Answered) {
    // The window's thread stays where the display holds it: the process ends around it, having made nothing.
    lock.unlock();
    endWithoutDisplay(waited, "the display \"" + displayName() + "\" cannot be opened: it did not answer within " +
                                  std::to_string(displayWaitSeconds()) + " s; ORV_HEADLESS=1 runs without a window");
  }
  if (f.failed) {
    // A window nobody can see would keep the program waiting for a person: it ends, saying why, before
    // it has made anything.
    const std::string why = f.why;
    lock.unlock();
    f.thread.join();
    std::fprintf(stderr, "%s: the display \"%s\" cannot be opened: %s; ORV_HEADLESS=1 runs without a window\n",
                 program_invocation_short_name, displayName().c_str(), orv::base::shownText(why).c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return f.face = Face::Window;
}

void endFaceWait() {
  FaceState& f = fs();
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.closing = true;
  }
  f.cv.notify_all();
}

Face currentFace() {
  std::lock_guard<std::mutex> lock(fs().m);
  return fs().face;
}

bool windowScreenshot(std::vector<std::uint32_t>* rgb, std::string* error) {
  FaceState& f = fs();
  std::unique_lock<std::mutex> lock(f.m);
  if (f.face != Face::Window) {
    if (error) *error = "no window: the face is headless";
    return false;
  }
  f.shotWanted = true;
  f.shotDone = false;
  wakeWindow();
  // A close request meanwhile ends the wait without a word: the program closes as it was asked, and its
  // face's close then ends it at once (stopFace).
  switch (waitForDisplay(
      lock, [&] { return f.shotDone; }, "the screenshot is given up", false)) {
    case DisplayWait::Answered: break;
    case DisplayWait::Closed:
      if (error) error->clear();
      return false;
    case DisplayWait::GivenUp:
      if (error)
        *error = "the display \"" + displayName() + "\" did not answer within " + std::to_string(displayWaitSeconds()) +
                 " s";
      return false;
  }
  if (!f.shotOk) {
    if (error) *error = "reading the window failed: " + f.shotError;
    return false;
  }
  *rgb = f.shot;
  return true;
}

void stopFace() {
  FaceState& f = fs();
  std::unique_lock<std::mutex> lock(f.m);
  if (f.thread.joinable()) {
    f.stop = true;
    lock.unlock();
    wakeWindow();
    lock.lock();
    // Until the window's thread has let go of its window: told once it lasts, given up at its bound, and
    // ended by a close request that comes meanwhile (one that came before is what closes the program: what
    // it saves on its close is saved by now).
    const DisplayWait waited = waitForDisplay(
        lock, [&] { return f.ended; }, "the program ends without closing its window", false);
    if (waited != DisplayWait::Answered) {
      lock.unlock();
      endWithoutDisplay(waited, "the window on the display \"" + displayName() +
                                    "\" was not closed: the display did not answer within " +
                                    std::to_string(displayWaitSeconds()) + " s");
    }
    std::thread t = std::move(f.thread);
    lock.unlock();
    t.join();
    lock.lock();
  }
  f.face = Face::Headless;
  f.stop = false;
  f.ready = false;
  f.ended = false;
}

}  // namespace orv::ui
