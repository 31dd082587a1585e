// Native controls on a page: a SceneAWT is a scene without a renderer that owns the platform's own
// controls (buttons, edit fields, text areas, combo and list boxes, static texts), each an
// AWTComponent wrapping one child window of the page canvas. In the canvas's index-key mode the
// scene draws each control's index text beside it. The controls' notifications reach the game
// through the canvas's command listener.
#pragma once

#include <cstdint>
#include <string>

#include "compat/base/types.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/scene.h"
#include "velodrift/engine/scene_object.h"

namespace velodrift::engine {

class Window;

class AWTComponent : public SceneObject {
 public:
  enum Kind { BUTTON = 0, EDIT = 1, COMBOBOX = 2, LISTBOX = 3, LABEL = 4, STATIC = 5, TEXTAREA = 6 };

  // A control of that kind, identifier, place, size and text (null counts as empty); its window is
  // made when the component joins a scene that is on a canvas. A kind outside 0 .. 6 makes no control.
  AWTComponent(int kind, int id, int x, int y, int width, int height, LPCWSTR text);
  // Destroys the control's window object and deletes the font.
  ~AWTComponent() override;
  AWTComponent(const AWTComponent&) = delete;
  AWTComponent& operator=(const AWTComponent&) = delete;

  // Replaces the font by one of that height, weight and slant, not underlined, of the face given (at
  // most 31 characters) or "Arial"; the system font when it cannot be made. The control gets it.
  void setFont(int height, LPCWSTR face, bool italic, int weight);

  int kind;
  HFONT font = nullptr;
  Window* control = nullptr;  // owned; null for a kind outside the table

 private:
  std::u16string text_;  // the control's title, which the window does not copy
  bool stockFont_ = false;
};

class SceneAWT : public Scene {
 public:
  // Visible, no renderer, no canvas yet; index texts in yellow Arial of height 12.
  SceneAWT();
  // Destroys every component still in the list and the index font. The canvas calls removeAll first.
  ~SceneAWT() override;

  // Draws the index texts while the canvas's index-key mode is on (a black shadow, then the colour).
  void render() override;
  Image* renderImage() override { return nullptr; }

  void setIndexTextColor(std::uint32_t colour) { indexColor = colour; }
  // The index font becomes Arial of that height, italic and underlined (the system font on failure).
  void setIndexTextSize(int height);
  // Names the component (at most 64 characters), gives it the index text (at most 4) when one is
  // given and appends it; on a canvas its control window is made there at once with its font.
  void addComponent(LPCWSTR componentName, AWTComponent* component, LPCWSTR index);
  // From the last component to the first: takes it out of the list, has the canvas remove its window
  // and hear of it (onAWTComponentRemoved), then destroys it.
  void removeAll();
  AWTComponent* componentAt(int i) const { return static_cast<AWTComponent*>(nodeAt(i)); }

  int indexOffsetX = 0;
  int indexOffsetY = 0;
  HFONT indexFont = nullptr;
  std::uint32_t indexColor = 0xFFFF00;

 private:
  void makeIndexFont(int height, bool italicUnderlined);
  bool stockFont_ = false;
};

}  // namespace velodrift::engine
