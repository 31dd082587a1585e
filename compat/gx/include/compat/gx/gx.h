// The game input library: open, the default key list, close. The key list maps the device's buttons
// to virtual key codes; the default map can be changed (setKeyMap, or ORV_GX_KEYS such as
// "up=0x26,down=0x28,left=0x25,right=0x27,a=0xC1,b=0xC2,c=0xC3,start=0x86").
#pragma once

#include <string>

#include "compat/base/types.h"

#define GX_NORMALKEYS 0x02
#define GX_LANDSCAPEKEYS 0x03

struct GXKeyList {
  short vkUp;
  POINT ptUp;
  short vkDown;
  POINT ptDown;
  short vkLeft;
  POINT ptLeft;
  short vkRight;
  POINT ptRight;
  short vkA;
  POINT ptA;
  short vkB;
  POINT ptB;
  short vkC;
  POINT ptC;
  short vkStart;
  POINT ptStart;
};

int GXOpenInput();
GXKeyList GXGetDefaultKeys(int options);
int GXCloseInput();

namespace orv::gx {

// Replaces the default map. A text map names any of up, down, left, right, a, b, c, start with a
// decimal or 0x hexadecimal key code; false with an error for anything else.
void setKeyMap(const GXKeyList& keys);
// What is wrong with the map ORV_GX_KEYS gives ("" when it is unset or a good map), for a program's main
// to refuse it at the start.
std::string keyMapRefusal();
bool setKeyMap(const std::string& text, std::string* error);
bool inputOpen();
void reset();

}  // namespace orv::gx
