// The faces: headless, or an SDL2 window showing the screen at twice its size, with the mouse as the
// stylus and the keyboard as the device's keys. The window runs on a thread of its own.
//
// Keyboard map of the window face:
//   arrow keys      direction pad (VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT)
//   Return          action / Enter (VK_RETURN)
//   F1 .. F5        application buttons 1 to 5 (0xC1 .. 0xC5; F1 is the talk button of the player)
//   F6              the device's action key (0x86)
//   letters, digits, Space, Backspace, Delete, Escape, Tab, Home, End, Page Up/Down, Insert: themselves
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "window_internal.h"

namespace orv::ui {

namespace {

constexpr int kScale = 2;

struct FaceState {
  std::mutex m;
  std::condition_variable cv;
  bool chosen = false;
  Face face = Face::Headless;
  std::thread thread;
  bool stop = false;
  bool ready = false;
  bool failed = false;
  // Screenshot requests.
  bool shotWanted = false;
  bool shotDone = false;
  bool shotOk = false;
  std::vector<std::uint32_t> shot;
  std::string shotError;
};

FaceState& fs() {
  static FaceState* f = new FaceState;
  return *f;
}

std::atomic<bool> g_dirty{true};

UINT vk_from_sdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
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

void window_thread() {
  FaceState& f = fs();
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* tex = nullptr;
  bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (ok) {
    win = SDL_CreateWindow("Orvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width() * kScale,
                           screen_height() * kScale, SDL_WINDOW_SHOWN);
    ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width(),
                                  screen_height())
              : nullptr;
    ok = tex != nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.ready = true;
    f.failed = !ok;
  }
  f.cv.notify_all();
  if (!ok) {
    if (tex) SDL_DestroyTexture(tex);
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    return;
  }
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(screen_width()) * screen_height());
  bool mouseDown = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(f.m);
      if (f.stop) break;
    }
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN:
          if (ev.button.button == SDL_BUTTON_LEFT) {
            mouseDown = true;
            stylus_down(ev.button.x / kScale, ev.button.y / kScale);
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (ev.button.button == SDL_BUTTON_LEFT && mouseDown) {
            mouseDown = false;
            stylus_up(ev.button.x / kScale, ev.button.y / kScale);
          }
          break;
        case SDL_MOUSEMOTION: stylus_move(ev.motion.x / kScale, ev.motion.y / kScale); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (UINT vk = vk_from_sdl(ev.key.keysym.sym)) key_event(vk, ev.type == SDL_KEYDOWN);
          break;
        case SDL_QUIT:
          if (HWND active = GetActiveWindow()) PostMessage(active, WM_CLOSE, 0, 0);
          break;
        default: break;
      }
    }
    bool wantShot;
    {
      std::lock_guard<std::mutex> lock(f.m);
      wantShot = f.shotWanted;
    }
    if (g_dirty.exchange(false) || wantShot) {
      std::vector<std::uint16_t> px = screen_pixels();
      bool on = display_is_on();
      for (std::size_t i = 0; i < px.size(); ++i) argb[i] = on ? (0xFF000000u | rgb_from_rgb565(px[i])) : 0xFF000000u;
      SDL_UpdateTexture(tex, nullptr, argb.data(), screen_width() * 4);
      SDL_RenderClear(ren);
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      if (wantShot) {
        std::vector<std::uint32_t> full(static_cast<std::size_t>(screen_width() * kScale) * screen_height() * kScale);
        int rc = SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_ARGB8888, full.data(), screen_width() * kScale * 4);
        std::lock_guard<std::mutex> lock(f.m);
        f.shotOk = rc == 0;
        f.shotError = rc == 0 ? "" : SDL_GetError();
        f.shot.assign(argb.size(), 0);
        for (int y = 0; y < screen_height(); ++y)
          for (int x = 0; x < screen_width(); ++x)
            f.shot[static_cast<std::size_t>(y) * screen_width() + x] =
                full[static_cast<std::size_t>(y * kScale) * screen_width() * kScale + x * kScale] & 0xFFFFFF;
        f.shotWanted = false;
        f.shotDone = true;
        f.cv.notify_all();
      }
      SDL_RenderPresent(ren);
    }
    SDL_Delay(10);
  }
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

void mark_screen_changed() { g_dirty = true; }

Face start_face() {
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
  f.thread = std::thread(window_thread);
  f.cv.wait(lock, [&] { return f.ready; });
  if (f.failed) {
    lock.unlock();
    f.thread.join();
    std::fprintf(stderr, "window face unavailable (%s); running headless\n", SDL_GetError());
    return f.face = Face::Headless;
  }
  return f.face = Face::Window;
}

Face current_face() {
  std::lock_guard<std::mutex> lock(fs().m);
  return fs().face;
}

bool window_screenshot(std::vector<std::uint32_t>* rgb, std::string* error) {
  FaceState& f = fs();
  std::unique_lock<std::mutex> lock(f.m);
  if (f.face != Face::Window) {
    if (error) *error = "no window: the face is headless";
    return false;
  }
  f.shotWanted = true;
  f.shotDone = false;
  f.cv.wait(lock, [&] { return f.shotDone; });
  if (!f.shotOk) {
    if (error) *error = "reading the window failed: " + f.shotError;
    return false;
  }
  *rgb = f.shot;
  return true;
}

void stop_face() {
  FaceState& f = fs();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.stop = true;
    t = std::move(f.thread);
  }
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(f.m);
  f.face = Face::Headless;
  f.stop = false;
  f.ready = false;
}

}  // namespace orv::ui
