// Native controls: the windows each kind makes, their removal in reverse order, their fonts, and the
// index texts drawn beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/engine/sprite.h"

using namespace velodrift::engine;

namespace {

// The properties as Windows gives them for the finished window, so that the test doesn't rely on
// what the component says of itself.
struct WindowLook {
  std::u16string className;
  DWORD style;
  DWORD exStyle;
};

WindowLook lookOf(const AWTComponent& c) {
  // The 32 characters include the terminator; the longest class name expected here, COMBOBOX,
  // needs nine.
  WCHAR name[32] = {};
  GetClassName(c.control->getHandle(), name, 32);
  return {name, static_cast<DWORD>(GetWindowLong(c.control->getHandle(), GWL_STYLE)),
          static_cast<DWORD>(GetWindowLong(c.control->getHandle(), GWL_EXSTYLE))};
}

class SceneAWTTest : public PageTest {
 protected:
  SceneAWT* scene() {
    // The scene goes on the canvas before a component is added, since the controls become child
    // windows of that canvas. The tests leave its deletion to the canvas.
    auto* s = new SceneAWT();
    canvas()->addScene(u"controls", s);
    return s;
  }
};

TEST_F(SceneAWTTest, EachKindMakesItsControlWindow) {
  SceneAWT* s = scene();
  // Styles are compared for equality, not masked, so one additional bit on a window fails its
  // case.
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kEdit = ES_AUTOVSCROLL | ES_AUTOHSCROLL;
  const struct {
    int kind;
    WindowLook look;
  } cases[] = {
      {AWTComponent::BUTTON, {u"BUTTON", kChild, 0}},
      {AWTComponent::EDIT, {u"EDIT", kChild | kEdit, WS_EX_CLIENTEDGE}},
      {AWTComponent::COMBOBOX, {u"COMBOBOX", kChild | WS_VSCROLL | CBS_DROPDOWNLIST, 0}},
      {AWTComponent::LISTBOX, {u"LISTBOX", kChild | WS_VSCROLL | LBS_NOTIFY, WS_EX_CLIENTEDGE}},
      {AWTComponent::LABEL, {u"STATIC", kChild, 0}},
      {AWTComponent::STATIC, {u"STATIC", kChild, 0}},
      {AWTComponent::TEXTAREA,
       {u"EDIT", kChild | kEdit | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE}},
  };
  // The components of earlier passes stay on the scene, so each needs its own id, 101 to 107, for
  // findChild to single out the control just made.
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto* component = new AWTComponent(c.kind, ++id, 10, 20, 80, 30, u"text");
    s->addComponent(u"control", component, nullptr);
    ASSERT_NE(component->control, nullptr);
    const WindowLook look = lookOf(*component);
    EXPECT_EQ(look.className, c.look.className);
    EXPECT_EQ(look.style, c.look.style);
    EXPECT_EQ(look.exStyle, c.look.exStyle);
    EXPECT_EQ(GetDlgCtrlID(component->control->getHandle()), id);
    EXPECT_EQ(canvas_->findChild(id), component->control);
    RECT r{};
    GetWindowRect(component->control->getHandle(), &r);
    // GetWindowRect answers in screen coordinates, so the component's x comes back unchanged
    // because the canvas starts at the left edge of the screen.
    EXPECT_EQ(r.left, 10);
    // A drop-down combo box's window is as tall as its box (14 pixels of the built-in font); the 30 it was
    // made with is its open list's height.
    EXPECT_EQ(r.bottom - r.top, c.kind == AWTComponent::COMBOBOX ? 14 : 30);
  }
  // A kind outside the table makes no control, and a null text counts as empty.
  auto* none = new AWTComponent(7, 200, 0, 0, 10, 10, nullptr);
  s->addComponent(u"none", none, u"Z");
  EXPECT_EQ(none->control, nullptr);
  // The component still gets its index label although it has no control.
  EXPECT_EQ(std::u16string(none->indexLabel), u"Z");
}

TEST_F(SceneAWTTest, RemovingAllReportsInReverseOrderAndTakesTheWindowsAway) {
  SceneAWT* s = scene();
  std::vector<HWND> windows;
  for (LPCWSTR name : {u"first", u"second", u"third"}) {
    auto* c = new AWTComponent(AWTComponent::EDIT, 0, 0, 0, 50, 20, name);
    s->addComponent(name, c, nullptr);
    // Window handles are kept so that IsWindow can be asked after removeAll without going through
    // the components.
    windows.push_back(c->control->getHandle());
  }
  // Entries logged while setting up are dropped, which leaves the removals alone to compare.
  canvas_->log.clear();
  s->removeAll();
  EXPECT_EQ(canvas_->log, (std::vector<std::string>{"removed third", "removed second", "removed first"}));
  EXPECT_EQ(s->nodeCount(), 0);
  EXPECT_EQ(canvas_->getChildren().count(), 0);
  for (HWND w : windows) EXPECT_FALSE(IsWindow(w));
}

TEST_F(SceneAWTTest, ClearingThePagesScenesRemovesItsControls) {
  SceneAWT* s = scene();
  s->addComponent(u"a", new AWTComponent(AWTComponent::BUTTON, 1, 0, 0, 50, 20, u"a"), nullptr);
  s->addComponent(u"b", new AWTComponent(AWTComponent::LABEL, 2, 0, 30, 50, 20, u"b"), nullptr);
  canvas_->log.clear();
  canvas_->clearScenes();
  EXPECT_EQ(canvas_->log, (std::vector<std::string>{"removed b", "removed a"}));
  EXPECT_EQ(canvas_->getChildren().count(), 0);
  // A scene whose canvas goes with its controls still on it lets them go with it.
  SceneAWT* again = scene();
  again->addComponent(u"c", new AWTComponent(AWTComponent::EDIT, 3, 0, 0, 50, 20, u"c"), nullptr);
  // Nothing is checked afterwards: the test passes if the canvas closes with the control and the
  // scene still on it without failing.
  closeCanvas();
}

TEST_F(SceneAWTTest, AComponentsFontReachesItsControl) {
  SceneAWT* s = scene();
  auto* c = new AWTComponent(AWTComponent::EDIT, 5, 0, 0, 80, 20, u"x");
  s->addComponent(u"c", c, nullptr);
  c->setFont(20, u"A face name longer than thirty-one characters", true, 700);
  ASSERT_NE(c->font, nullptr);
  // WM_GETFONT returns the font the control uses, which must be the very handle the component
  // holds, not an equal copy.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(c->control->getHandle(), WM_GETFONT, 0, 0)), c->font);
  LOGFONT lf{};
  ASSERT_NE(GetObject(c->font, sizeof(lf), &lf), 0);
  EXPECT_EQ(lf.lfHeight, 20);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_FALSE(lf.lfUnderline);
  // LOGFONT holds 32 characters of face name with the terminator, so a longer name is cut to its
  // first 31.
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"A face name longer than thirty-");
  // A second call replaces the font, so the handle is read again from the component; a null face
  // name falls back to Arial.
  c->setFont(12, nullptr, false, 400);
  ASSERT_NE(GetObject(c->font, sizeof(lf), &lf), 0);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
}

// The pixels of the back buffer that differ from black.
std::vector<std::uint32_t> backBuffer(Canvas* c) {
  Image* image = c->getBackBuffer()->image();
  // Takes each pixel, black ones included, row by row from the top, so that two results are equal
  // when the whole pictures agree.
  std::vector<std::uint32_t> px;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) px.push_back(image->pixelAt(x, y));
  return px;
}

TEST_F(SceneAWTTest, IndexTextsAreDrawnBesideTheirControlsOnlyInIndexKeyMode) {
  SceneAWT* s = scene();
  s->addComponent(u"c", new AWTComponent(AWTComponent::EDIT, 5, 100, 40, 80, 20, u"x"), u"A");
  s->indexOffsetY = 2;
  Image* image = canvas_->getBackBuffer()->image();
  // Clears the image before drawing, so a result holds nothing of an earlier frame.
  auto render = [&] {
    image->fill(0);
    s->render();
    return backBuffer(canvas_);
  };
  canvas_->typingEnabled = 0;
  EXPECT_EQ(render(), std::vector<std::uint32_t>(static_cast<std::size_t>(image->width) * image->height, 0u));
  canvas_->typingEnabled = 1;
  const std::vector<std::uint32_t> drawn = render();
  // The same text drawn by hand: a black shadow, then yellow.
  auto byHand = [&](int x, int y) {
    // This draws into the same image the scene rendered to, which is why the scene's result was
    // copied into `drawn` beforehand.
    image->fill(0);
    HDC dc = image->dc;
    // With an opaque background each TextOut would fill a box behind its letters, and the second
    // would wipe out the shadow.
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, s->indexFont);
    SetTextColor(dc, toColorRef(0));
    TextOut(dc, x + 1, y + 1, u"A", 1);
    SetTextColor(dc, toColorRef(0xFFFF00));
    TextOut(dc, x, y, u"A", 1);
    // Takes the scene's font out of the device context again, since a font should not be deleted
    // while it is selected into one.
    SelectObject(dc, old);
    return backBuffer(canvas_);
  };
  EXPECT_EQ(drawn, byHand(92, 42));  // x = 100 - 8, y = 40 + 2
  // The comparison above would also hold if neither side had drawn anything, so this asks for at
  // least one pixel that is not black.
  EXPECT_NE(std::count(drawn.begin(), drawn.end(), 0u), static_cast<long>(drawn.size()));
  // At half scale the label keeps its distance in screen pixels: 8 x 0.5.
  canvas_->scale = 0.5f;
  // The x offset shrinks to 4, giving 100 - 4 = 96, while the control's own position and the y
  // offset of 2 are not scaled, so y stays 42.
  EXPECT_EQ(render(), byHand(96, 42));
}

}  // namespace
