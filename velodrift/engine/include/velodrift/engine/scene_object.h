// The common part of every element a page places in a scene: sprites, 2-D groups, 3-D nodes and
// native controls. It carries what the canvas needs to hit, press and name an element.
#pragma once

#include "compat/base/types.h"

namespace velodrift::engine {

class SceneObject {
 public:
  enum Kind { kSprite = 0, kGroup2D = 1, kGroup3D = 2, kAWTComponent = 3 };
  enum GuiType { kGuiNone = 0, kGuiButton = 1, kGuiCheckbox = 2, kGuiHyperlink = 3, kGuiTiplink = 4 };
  enum State { kNormal = 0, kBright = 1, kDark = 2 };

  SceneObject() { init(); }
  virtual ~SceneObject() = default;

  // Visible, no GUI type, not a clone, normal state, no name, label or group text, not persistent.
  void init();
  void setName(LPCWSTR text);        // at most 64 characters are kept
  void setIndexLabel(LPCWSTR text);  // at most 4 characters are kept
  void setGroupText(LPCWSTR text);   // at most 64 characters are kept
  // Normal, bright or dark; any other value leaves the state as it is.
  void setState(int newState);

  BYTE visible;
  // Place and size in target pixels, and the index label shown in the canvas's index-key mode; used
  // by sprites and native controls, not by 2-D and 3-D groups.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  WCHAR indexLabel[5];
  int elementKind = kSprite;
  int guiType;
  BYTE isClone;
  int cloneFlags = 0;  // what a 3-D clone copied (and so owns)
  int state;
  WCHAR name[65];
  WCHAR groupText[65];  // a check box's group, a link's target
  BYTE persistent;      // a check box whose state is written back to the page file
};

}  // namespace velodrift::engine
