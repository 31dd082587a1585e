// The window face's window at the desktop's front: restored, raised and given the focus, as far as the
// desktop's window manager lets a program, and what the desktop shows of it.
#pragma once

#include <memory>

struct SDL_Window;

namespace orv::ui {

// What the desktop shows of the window face's window.
enum class DesktopShows {
  NoWindow,   // there is no window on a desktop (headless)
  Front,      // shown, nothing over it, with the focus
  Minimised,  // the desktop keeps it minimised (or unmapped)
  Covered,    // shown, but under another window
  Unfocused,  // shown on top, but the focus is on another window
  NoAnswer,   // the display did not answer in time
};

// Used on the window's thread only, where SDL2 talks to the display.
class DesktopFront {
 public:
  explicit DesktopFront(SDL_Window* window);
  ~DesktopFront();
  DesktopFront(const DesktopFront&) = delete;
  DesktopFront& operator=(const DesktopFront&) = delete;

  // Asks the desktop to restore the window, raise it and give it the focus: for the person when `byPerson`
  // (another start of the program asked for it, as a task bar would), else for the program.
  void ask(bool byPerson);
  DesktopShows shows();
  // Rings the desktop's bell, the sign for a refused key or character: the X server's, or where the window
  // is on no X server, a brief flash of the window.
  void ring();

 private:
  struct X;
  std::unique_ptr<X> x_;
  SDL_Window* window_;
};

}  // namespace orv::ui
