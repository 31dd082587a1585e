// SDL2, loaded when a window or the sound card is first wanted. A program that stays headless (the tools,
// every script and test run) never loads it, nor the forty libraries it brings, so it starts in a
// fraction of the time. The SDL2 functions the faces call are defined here, hidden in each library that
// takes this file, and forward to the loaded library; without it they fail the way SDL2 itself fails,
// and SDL_GetError says why it could not be loaded.
#define DECLSPEC __attribute__((visibility("hidden")))
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

namespace {

// Outcome of the one attempt to load SDL2. Exactly one member is meaningful: a null handle means
// the load failed and `reason` says why; otherwise `reason` stays empty.
struct Library {
  // Stays open for the life of the process. The forwarders keep raw function pointers into the
  // library, and closing it would leave them dangling.
  void* handle = nullptr;
  std::string reason;
};

// The attempt runs on the first call, and the result is kept whatever it was, so a failed load is
// not tried again. Initialising a function's static is thread-safe: threads that arrive together
// wait for the same attempt.
const Library& library() {
  static const Library loaded = [] {
    Library l;
    // RTLD_NOW resolves the library's references here, so a broken installation fails at this
    // line, where it can be reported, and not in the middle of a later call. RTLD_LOCAL keeps
    // SDL2's names out of the lookup of libraries loaded afterwards.
    l.handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      // Read straight after the failure, since dlerror reports the latest error and clears it. It
      // may return null, hence the fallback text.
      const char* why = dlerror();
      l.reason = std::string("SDL2 cannot be loaded: ") + (why ? why : "libSDL2-2.0.so.0 not found");
    }
    return l;
  }();
  return loaded;
}

// Address of an SDL2 function, or null when the library is absent or lacks that name. The search
// goes through the handle, so it finds SDL2's own definition and not the forwarder of the same
// name in this library.
void* symbol(const char* name) {
  const Library& l = library();
  return l.handle ? dlsym(l.handle, name) : nullptr;
}

}  // namespace

// Each function forwards to SDL2's own, or answers `failed` when SDL2 is not there.
#define ORV_SDL_FORWARD(type, name, params, args, failed)                      \
  extern "C" type name params {                                                \
    static const auto real = reinterpret_cast<decltype(&name)>(symbol(#name)); \
    if (!real) return failed;                                                  \
    return real args;                                                          \
  }

// Written out by hand because its fallback is no constant: it hands out the stored load error.
// That pointer stays valid because the string belongs to a static object.
extern "C" const char* SDL_GetError(void) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetError)>(symbol("SDL_GetError"));
  return real ? real() : library().reason.c_str();
}

// Each entry looks its function up on its first call and keeps the pointer. The parameter and
// argument lists are parenthesised so that their commas do not split the macro's arguments. The
// last argument is the answer without SDL2: -1 for a status, null for a pointer, 0 where that
// means no event or no device, and `void()` so that `return` also compiles in a void function. So
// SDL_InitSubSystem gives -1, and SDL_GetError then tells the reason.
ORV_SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
ORV_SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
ORV_SDL_FORWARD(void, SDL_QuitSubSystem, (Uint32 flags), (flags), void())
ORV_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
ORV_SDL_FORWARD(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
ORV_SDL_FORWARD(int, SDL_PushEvent, (SDL_Event * event), (event), -1)
ORV_SDL_FORWARD(Uint32, SDL_RegisterEvents, (int count), (count), static_cast<Uint32>(-1))
ORV_SDL_FORWARD(Uint32, SDL_GetMouseState, (int* x, int* y), (x, y), 0)
ORV_SDL_FORWARD(void, SDL_StartTextInput, (void), (), void())
ORV_SDL_FORWARD(int, SDL_FlashWindow, (SDL_Window * window, SDL_FlashOperation operation), (window, operation), -1)
ORV_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
ORV_SDL_FORWARD(int, SDL_GetDisplayBounds, (int display, SDL_Rect* rect), (display, rect), -1)
ORV_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int display, SDL_Rect* rect), (display, rect), -1)
ORV_SDL_FORWARD(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
                (title, x, y, w, h, flags), nullptr)
ORV_SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window), void())
ORV_SDL_FORWARD(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int w, int h), (window, w, h), void())
ORV_SDL_FORWARD(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h), void())
ORV_SDL_FORWARD(void, SDL_ShowWindow, (SDL_Window * window), (window), void())
ORV_SDL_FORWARD(void, SDL_MinimizeWindow, (SDL_Window * window), (window), void())
ORV_SDL_FORWARD(void, SDL_RestoreWindow, (SDL_Window * window), (window), void())
ORV_SDL_FORWARD(void, SDL_RaiseWindow, (SDL_Window * window), (window), void())
ORV_SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window), 0)
ORV_SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info), SDL_FALSE)
ORV_SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
                (window, index, flags), nullptr)
ORV_SDL_FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer), void())
ORV_SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h), -1)
ORV_SDL_FORWARD(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
                (renderer, r, g, b, a), -1)
ORV_SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
ORV_SDL_FORWARD(int, SDL_RenderCopy,
                (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* from, const SDL_Rect* to),
                (renderer, texture, from, to), -1)
ORV_SDL_FORWARD(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer), void())
ORV_SDL_FORWARD(int, SDL_RenderReadPixels,
                (SDL_Renderer * renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch),
                (renderer, rect, format, pixels, pitch), -1)
ORV_SDL_FORWARD(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
                (renderer, format, access, w, h), nullptr)
ORV_SDL_FORWARD(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture), void())
ORV_SDL_FORWARD(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
                (texture, rect, pixels, pitch), -1)
ORV_SDL_FORWARD(int, SDL_GetNumAudioDevices, (int capture), (capture), -1)
ORV_SDL_FORWARD(SDL_AudioDeviceID, SDL_OpenAudioDevice,
                (const char* device, int capture, const SDL_AudioSpec* want, SDL_AudioSpec* have, int changes),
                (device, capture, want, have, changes), 0)
ORV_SDL_FORWARD(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID device, int pause), (device, pause), void())
ORV_SDL_FORWARD(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID device), (device), void())
