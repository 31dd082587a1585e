// Native controls on a page: the control windows of AWTComponent and the SceneAWT that holds them.
#include "velodrift/engine/scene_awt.h"

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/window.h"

namespace velodrift::engine {

namespace {

// One row of the table below: the system window class a kind of control is made from, and the
// styles added to those the constructor gives.
struct ControlStyle {
  LPCWSTR className;
  DWORD style;
  DWORD exStyle;
};

constexpr DWORD kEditStyle = ES_AUTOVSCROLL | ES_AUTOHSCROLL;

// By kind: BUTTON, EDIT, COMBOBOX, LISTBOX, LABEL, STATIC, TEXTAREA.
constexpr ControlStyle kControlStyles[] = {
    {u"BUTTON", 0, 0},
    {u"EDIT", kEditStyle, WS_EX_CLIENTEDGE},
    {u"COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 0},
    {u"LISTBOX", WS_VSCROLL | LBS_NOTIFY, WS_EX_CLIENTEDGE},
    {u"STATIC", 0, 0},
    {u"STATIC", 0, 0},
    {u"EDIT", kEditStyle | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE},
};

// A font of pitch and family 32, or the system font when it cannot be made (stock is then set).
HFONT makeFont(int height, int weight, bool italic, bool underline, LPCWSTR face, bool& stock) {
  HFONT font = CreateFont(height, 0, 0, 0, weight, italic ? 1 : 0, underline ? 1 : 0, 0, 0, 0, 0, 0, 32, face);
  stock = font == nullptr;
  return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void deleteFont(HFONT font, bool stock) {
  if (font && !stock) DeleteObject(font);
}

}  // namespace

// The style table is indexed by kind, so a kind outside BUTTON to TEXTAREA returns before the
// lookup and gets no control window. The Window made here is only a description: the native window
// appears when SceneAWT::addComponent hands it to the canvas.
AWTComponent::AWTComponent(int kind_, int id, int x_, int y_, int width_, int height_, LPCWSTR text)
    : kind(kind_), text_(text ? text : u"") {
  elementKind = kAWTComponent;
  x = x_;
  y = y_;
  width = width_;
  height = height_;
  if (kind < BUTTON || kind > TEXTAREA) return;
  const ControlStyle& s = kControlStyles[kind];
  control = new Window(text_.c_str(), nullptr, false);
  control->windowClass.lpszClassName = s.className;
  control->controlId = id;
  control->style = WS_CHILD | WS_VISIBLE | s.style;
  control->exStyle = s.exStyle;
}

// A control the canvas has already removed has no owner and no live handle, so destroy is skipped
// and just the object is deleted. The font goes last because the control draws with it until its
// window is gone.
AWTComponent::~AWTComponent() {
  if (control) {
    // Out of its owner's children and off the screen, unless the canvas already removed it.
    if (control->getOwner() || (control->handle && IsWindow(control->handle))) control->destroy();
    delete control;
  }
  deleteFont(font, stockFont_);
}

// A null or empty face becomes Arial, and a name is held to 31 characters and its ending zero, the
// most a GDI face name takes. Before the component is on a canvas the font is just kept;
// addComponent sends it on later.
void AWTComponent::setFont(int fontHeight, LPCWSTR face, bool italic, int weight) {
  deleteFont(font, stockFont_);
  WCHAR faceName[32];
  orv::base::wstrCopyN(faceName, 32, face && face[0] ? face : u"Arial", 31);
  font = makeFont(fontHeight, weight, italic, false, faceName, stockFont_);
  if (control) control->setFont(font);
}

SceneAWT::SceneAWT() : Scene(kSceneAWT, 0, 0, 0, 0, -1, nullptr) { makeIndexFont(12, false); }

SceneAWT::~SceneAWT() { deleteFont(indexFont, stockFont_); }

// Overwrites indexFont without freeing it, so a caller that already has a font must delete it
// first, as setIndexTextSize does.
void SceneAWT::makeIndexFont(int fontHeight, bool italicUnderlined) {
  indexFont = makeFont(fontHeight, FW_NORMAL, italicUnderlined, italicUnderlined, u"Arial", stockFont_);
}

void SceneAWT::setIndexTextSize(int fontHeight) {
  deleteFont(indexFont, stockFont_);
  makeIndexFont(fontHeight, true);
}

// The font is sent after addChild because WM_SETFONT needs an existing window. Without a canvas or
// a control the component is still kept as a node, but no native window is made.
void SceneAWT::addComponent(LPCWSTR componentName, AWTComponent* component, LPCWSTR index) {
  if (index) component->setIndexLabel(index);
  addNode(componentName, component);
  if (!canvas || !component->control) return;
  canvas->addChild(component->control, component->x, component->y, component->width, component->height);
  component->control->setFont(component->font);
}

// Walks from the last node down so that removals do not shift the indexes still to come. The
// canvas destroys the native window and hears of the removal while the component still exists;
// only then is it deleted.
void SceneAWT::removeAll() {
  for (int i = nodeCount() - 1; i >= 0; --i) {
    AWTComponent* component = componentAt(i);
    nodes.removeAt(i);
    if (canvas) {
      if (component->control) canvas->removeChild(component->control);
      canvas->onAWTComponentRemoved(component);
    }
    delete component;
  }
}

// Draws just the index labels, since the controls are windows that paint themselves.
void SceneAWT::render() {
  if (!canvas || !canvas->typingEnabled) return;
  HDC dc = canvas->backBufferDC();
  if (!dc) return;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, 0);
  HGDIOBJ oldFont = SelectObject(dc, indexFont);
  for (int i = 0; i < nodeCount(); ++i) {
    AWTComponent* c = componentAt(i);
    if (!c->indexLabel[0]) continue;
    const int n = static_cast<int>(orv::base::wstrLen(c->indexLabel));
    // With x 100, no offset and scaleInt(8) giving 8, the label starts at 92 and its shadow at 93,
    // one pixel lower. The shadow is drawn first so that the coloured text lies over it.
    const int atX = c->x + indexOffsetX - canvas->scaleInt(8);
    const int atY = c->y + indexOffsetY;
    SetTextColor(dc, toColorRef(0));
    TextOut(dc, atX + 1, atY + 1, c->indexLabel, n);
    SetTextColor(dc, toColorRef(indexColor));
    TextOut(dc, atX, atY, c->indexLabel, n);
  }
  // The device context is shared with other drawing, so its state is put back. The font must also
  // be out of it before setIndexTextSize can delete that font.
  SelectObject(dc, oldFont);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

}  // namespace velodrift::engine
