/*
 * Gives scene elements their starting values and guards their later changes: texts are cut to the
 * fixed buffers, with null stored as empty text.
 */
#include "velodrift/engine/scene_object.h"

#include "compat/base/wtext.h"

namespace velodrift::engine {

void SceneObject::init() {
  visible = 1;
  guiType = kGuiNone;
  isClone = 0;
  state = kNormal;
  name[0] = 0;
  indexLabel[0] = 0;
  groupText[0] = 0;
  persistent = 0;
}

void SceneObject::setName(LPCWSTR text) { orv::base::wstrCopyN(name, 65, text ? text : u"", 64); }
// Keeps at most 4 characters, leaving the fifth place for the terminator.
void SceneObject::setIndexLabel(LPCWSTR text) { orv::base::wstrCopyN(indexLabel, 5, text ? text : u"", 4); }
void SceneObject::setGroupText(LPCWSTR text) { orv::base::wstrCopyN(groupText, 65, text ? text : u"", 64); }

// Any other value is ignored and the current state stays.
void SceneObject::setState(int newState) {
  if (newState == kNormal || newState == kBright || newState == kDark) state = newState;
}

}  // namespace velodrift::engine
