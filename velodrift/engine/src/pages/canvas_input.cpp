// The canvas's stylus and keys: pressing, toggling and following page elements, the key mask, the
// last released key, index keys, and the hand cursor over elements that act.
#include <vector>

#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/sprite.h"

namespace velodrift::engine {

namespace {

HCURSOR g_handCursor = nullptr;

constexpr int kHandCursorResource = 106;
constexpr DWORD kTypingPauseMs = 2000;  // a longer pause starts the typed index text again
constexpr int kMaxTyped = 4;
constexpr WPARAM kDeviceActionKey = 0x86;  // the device's action key, beside the return key

// The bit each hardware key holds in the key mask while it is down; 0 for other keys.
DWORD keyBit(WPARAM key) {
  using namespace velodrift::engine;
  switch (key) {
    case VK_UP: return kKeyUp;
    case VK_DOWN: return kKeyDown;
    case VK_LEFT: return kKeyLeft;
    case VK_RIGHT: return kKeyRight;
    case VK_DELETE: return kKeyDelete;
    case VK_END: return kKeyEnd;
    case VK_SPACE: return kKeySpace;
    case VK_RETURN:
    case kDeviceActionKey: return kKeyAction;
    case VK_PRIOR: return kKeyPageUp;
    case VK_NEXT: return kKeyPageDown;
    case VK_HOME: return kKeyHome;
    case VK_INSERT: return kKeyInsert;
    default: return 0;
  }
}

bool isIndexKey(WPARAM key) { return (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z'); }

bool startsWith(LPCWSTR text, LPCWSTR prefix) {
  return orv::base::wstrNCmp(text, prefix, orv::base::wstrLen(prefix)) == 0;
}

}  // namespace

HCURSOR handCursor() { return g_handCursor; }

void loadHandCursor(HINSTANCE instance) { g_handCursor = LoadCursor(instance, MAKEINTRESOURCE(kHandCursorResource)); }

HCURSOR normalCursor() {
  static const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  return arrow;
}

// --- Stylus ---

Sprite* Canvas::spriteUnder(int px, int py) const {
  // A later scene with nothing at the point leaves the hit of an earlier one standing.
  Sprite* hit = nullptr;
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    auto* sprites = dynamic_cast<SceneSprite*>(scene);
    if (!sprites || !scene->visible) continue;
    if (Sprite* s = sprites->spriteAt(px - scene->x, py - scene->y)) hit = s;
  }
  return hit;
}

Sprite* Canvas::elementAt(UINT message, int px, int py) {
  if (message == WM_LBUTTONDOWN) pressedElement = spriteUnder(px, py);
  return pressedElement;
}

Scene* Canvas::sceneOf(const SceneObject* element) const {
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->nodes.indexOf(element) >= 0) return scene;
  }
  return nullptr;
}

void Canvas::onMouse(UINT message, WPARAM keyFlags, int px, int py, int phase) {
  (void)keyFlags;
  if (message == WM_MOUSEMOVE) {
    if (phase != 0 || !g_handCursor) return;
    Sprite* under = spriteUnder(px, py);
    SetCursor(under && under->guiType != SceneObject::kGuiNone ? g_handCursor : normalCursor());
    return;
  }
  if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP) return;
  if (building_) return;  // a tap while a loader's box is open: the page is not made yet
  if (phase == 0) {
    elementAt(message, px, py);  // before the listener, which sees the pressed element
    return;
  }
  pressElement(message == WM_LBUTTONDOWN);
}

void Canvas::pressElement(bool down) {
  // Read again after the listener: it may have loaded a page, and with it destroyed the element
  // that phase 0 found (pressedElement is null then).
  Sprite* e = pressedElement;
  if (!e) return;
  switch (e->guiType) {
    case SceneObject::kGuiButton: e->setState(down ? SceneObject::kBright : SceneObject::kNormal); break;
    case SceneObject::kGuiHyperlink:
      if (down) {
        e->setState(SceneObject::kBright);
      } else if (e->groupText[0]) {
        e->setState(SceneObject::kNormal);  // as it stays when the page cannot be opened
        WCHAR target[65];
        orv::base::wstrCopy(target, 65, e->groupText);  // the element goes with its page
        followLink(target);
      }
      break;
    case SceneObject::kGuiCheckbox:
      if (down) toggleCheckbox(e);
      break;
    case SceneObject::kGuiTiplink:
      if (down) {
        if (e->groupText[0]) {
          showTip(e);
          return;
        }
      } else {
        e->setState(SceneObject::kNormal);
        trackMouseMoves = true;
      }
      break;
    default: return;  // no GUI type: nothing changes, nothing is drawn
  }
  invalidateAndPost(nullptr);
}

void Canvas::followLink(LPCWSTR target) {
  // A page may only link to pages inside its own folder: the target is loaded, and a check box on
  // it writes the file back.
  if (!isContainedPath(target)) {
    MessageBox(nullptr, orv::base::wstrPrintf(u"The link \"%s\" leads out of the page's folder.", target).c_str(),
               u"Error", MB_OK | MB_ICONSTOP);
    return;
  }
  WCHAR folder[MAX_PATH + 1];
  orv::base::wstrCopy(folder, MAX_PATH + 1, resourceFolder);
  loadPage(folder, target, true);
  stopAnimation();
}

void Canvas::toggleCheckbox(Sprite* box) {
  if (box->groupText[0]) {
    LPCWSTR group = box->groupText;
    for (int i = 0; i < scenes.count(); ++i) {
      auto* scene = static_cast<Scene*>(scenes.at(i));
      for (int k = 0; k < scene->nodeCount(); ++k) {
        SceneObject* member = scene->nodeAt(k);
        if (orv::base::wstrCmp(member->groupText, group) != 0) continue;
        member->setState(SceneObject::kNormal);
        if (member->persistent) writeElementStatus(member);
      }
    }
    // The box's place among the members of its group in its own scene, found by name.
    int position = 0;
    if (Scene* scene = sceneOf(box)) {
      for (int k = 0; k < scene->nodeCount(); ++k) {
        SceneObject* member = scene->nodeAt(k);
        if (orv::base::wstrCmp(member->groupText, group) != 0) continue;
        if (orv::base::wstrCmp(member->name, box->name) == 0) break;
        ++position;
      }
    }
    if (properties && properties->get(group)) {
      properties->setAttribute(group, u"selected", orv::base::wstrPrintf(u"%d", position).c_str());
    } else {
      MessageBox(nullptr, u"The property \"grpName=GUIType:checkboxGroup, selected:0\" need to be added into template.",
                 u"Error", MB_OK | MB_ICONSTOP);
    }
  }
  box->setState(box->state == SceneObject::kBright ? SceneObject::kNormal : SceneObject::kBright);
  if (box->persistent) {
    writeElementStatus(box);
    // A page that cannot be written (a full or read-only device) keeps its old file: said, as the
    // choice shown is then not kept for the next start (on a root the start found taking no file, the
    // first time alone).
    if (properties && !properties->save() && orv::base::boxForFailedSave())
      MessageBox(nullptr,
                 orv::base::wstrPrintf(u"The choice made on the page \"%s\" could not be kept: %s.", pageName,
                                       properties->lastError())
                     .c_str(),
                 u"Error", MB_OK | MB_ICONSTOP);
  }
}

void Canvas::showTip(Sprite* link) {
  link->setState(SceneObject::kBright);
  Sprite* tip = static_cast<Sprite*>(findSprite(link->groupText));
  if (tip) {
    // Shown for one repaint of its place (grown by a pixel for its frame); it stays on the screen
    // until the page is drawn again.
    const Scene* scene = sceneOf(tip);
    const int sx = scene ? scene->x : 0;
    const int sy = scene ? scene->y : 0;
    RECT area{sx + tip->x - 1, sy + tip->y - 1, sx + tip->x + tip->width + 1, sy + tip->y + tip->height + 1};
    tip->visible = 1;
    invalidate(false, &area);
    tip->visible = 0;
  }
  trackMouseMoves = false;
}

void Canvas::writeElementStatus(SceneObject* element) {
  if (!properties || !element) return;
  properties->setAttribute(element->name, u"status", orv::base::wstrPrintf(u"%d", element->state).c_str());
}

// --- Keys ---

void Canvas::onKey(UINT message, WPARAM virtualKey) {
  MSG msg{handle, message, virtualKey, 0, 0, {0, 0}};
  translateKey(&msg, &virtualKey);
  message = msg.message;
  if (virtualKey == 0) return;  // the page took the key
  if (message == WM_KEYUP) lastReleasedKey = virtualKey;
  if (DWORD bit = keyBit(virtualKey)) {
    if (message == WM_KEYDOWN) keyMask |= bit;
    else keyMask &= ~bit;
  }
  if (typingEnabled && isIndexKey(virtualKey) && !(message == WM_KEYDOWN && virtualKey == lastTypedKey))
    typeIndexKey(message, virtualKey);
}

void Canvas::typeIndexKey(UINT message, WPARAM key) {
  const bool down = message == WM_KEYDOWN;
  if (down) {
    const DWORD now = orv::ui::clockNow();
    std::size_t length = orv::base::wstrLen(typedText);
    if (length >= static_cast<std::size_t>(kMaxTyped) || now - lastTypedTime > kTypingPauseMs) length = 0;
    typedText[length] = static_cast<WCHAR>(key);
    typedText[length + 1] = 0;
    lastTypedTime = now;
  }
  bool continues = false;
  bool done = false;
  for (int i = 0; i < scenes.count() && !done && typedText[0]; ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (!scene->visible || (scene->type != Scene::kSceneSprite && scene->type != Scene::kSceneAWT)) continue;
    for (int k = 0; k < scene->nodeCount(); ++k) {
      SceneObject* e = scene->nodeAt(k);
      if (!e->visible) continue;
      if (orv::base::wstrCmp(e->indexLabel, typedText) == 0) {
        if (scene->type == Scene::kSceneSprite) {
          const int cx = scene->x + e->x + e->width / 2;
          const int cy = scene->y + e->y + e->height / 2;
          PostMessage(handle, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, MAKELPARAM(cx, cy));
        } else if (!down) {
          auto* component = dynamic_cast<AWTComponent*>(e);
          if (component && component->control) component->control->setFocus();
        }
        if (!down) typedText[0] = 0;
        done = true;
        continues = true;
        break;
      }
      if (startsWith(e->indexLabel, typedText)) continues = true;
    }
  }
  if (!continues) typedText[0] = 0;
  lastTypedKey = down ? key : 0;
}

}  // namespace velodrift::engine
