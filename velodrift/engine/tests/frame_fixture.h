// A plain top-level window for tests whose windows need a frame to live in, and the message pump.
#pragma once

#include "compat/ui/ui.h"
#include "velodrift/engine/window.h"

// Handles every queued message; a quit request is passed over.
inline void drain() { velodrift::engine::drainMessages(); }

class Frame : public velodrift::engine::Window {
 public:
  Frame() : velodrift::engine::Window(u"frame", nullptr, false) {}
  // Makes the 240x320 window and handles what making it queued.
  bool open() {
    const bool made = create(0, 0, 240, 320);
    drain();
    return made;
  }
  // Destroys the window and handles what that queued.
  void close() {
    destroy();
    drain();
  }
};
