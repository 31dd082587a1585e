// The desktop's bell, the window face's sign for a refused key or character: the X server's bell where
// the window is on one, a brief flash of the window elsewhere. X's own header stays in this file.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include "window_internal.h"

namespace orv::ui {

namespace {

// The bell of the X library that SDL2 has loaded for its window (nothing is loaded here).
struct XBellCalls {
  int (*bell)(Display*, int) = nullptr;
  int (*flush)(Display*) = nullptr;
};

const XBellCalls& xBellCalls() {
  static const XBellCalls calls = [] {
    XBellCalls c;
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
      c.bell = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XBell"));
      c.flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    }
    return c;
  }();
  return calls;
}

}  // namespace

void ringDisplayBell(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const XBellCalls& x = xBellCalls();
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 && x.bell && x.flush) {
    x.bell(info.info.x11.display, 0);
    x.flush(info.info.x11.display);
    return;
  }
  SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
}

}  // namespace orv::ui
