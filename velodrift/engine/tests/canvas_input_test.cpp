// The canvas's stylus and keys on page elements: the key mask and last key, index keys, buttons,
// check boxes alone and in groups, hyperlinks (also when a listener loads a page), tip links, the
// hand cursor, and the colour fade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/base/wtext.h"
#include "page_fixture.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/engine/scene_sprite.h"

using namespace velodrift::engine;

namespace {

// Drives a canvas with keys and stylus taps and checks what its page elements do. A test writes a
// page of properties into the host folder, loads it, sends input and then reads element states,
// message boxes, the saved file, the screen's pixels or the log of loaded pages. Keys are sent and
// handled at once, while stylus input goes through the message queue and must be drained before
// anything is checked. The listener tests change the canvas in the middle of a tap, where pointers
// to old elements would otherwise be left behind. The fade tests run on a simulated clock, so
// frame times can be compared exactly.
const char* const kSceneLine = "s = type:SceneSprite, x:0, y:0, width:240, height:320, bkgColor:(0;0;0)\n";

// The cast is unchecked, so the name must belong to a sprite. A name that is not found gives null,
// which most callers here would go on to dereference.
Sprite* spriteOf(Canvas* c, LPCWSTR name) { return static_cast<Sprite*>(c->findSprite(name)); }

// SendMessage returns after the key is handled, so the key mask can be read straight away. The
// last argument is 0 even for a repeated key, so the canvas has to recognise repeats by the
// missing release.
void key(Canvas* c, WPARAM vk, bool down) { SendMessage(c->getHandle(), down ? WM_KEYDOWN : WM_KEYUP, vk, 0); }

void press(WPARAM vk, Canvas* c) {
  key(c, vk, true);
  key(c, vk, false);
}

// Adds stylus helpers that drain the queue after each step, so a test can look at the pressed
// state between down and up.
class InputTest : public PageTest {
 protected:
  void down(int x, int y) {
    orv::ui::stylusDown(x, y);
    drain();
  }
  void up(int x, int y) {
    orv::ui::stylusUp(x, y);
    drain();
  }
  void tap(int x, int y) {
    down(x, y);
    up(x, y);
  }
};

// Held keys are kept as bits: left (4) and up (1) together give 5, and a release takes out just
// its own bit. The last key is noted on release and handed out once; a second call returns 0.
TEST_F(InputTest, KeysHoldTheirBitsAndTheLastReleasedKeyIsTakenOnce) {
  Canvas* p = canvas();
  key(p, VK_LEFT, true);
  key(p, VK_UP, true);
  EXPECT_EQ(p->getKeyState(), 5u);
  key(p, VK_UP, false);
  EXPECT_EQ(p->getKeyState(), 4u);
  EXPECT_EQ(p->takeLastKey(), static_cast<WPARAM>(VK_UP));
  EXPECT_EQ(p->takeLastKey(), 0u);
  key(p, VK_LEFT, false);
  EXPECT_EQ(p->getKeyState(), 0u);

  // Return and 0x86 share the bit 0x80. Keys with a bit of 0, such as 'A', leave the mask alone
  // but are still reported as the last key released.
  const struct {
    WPARAM key;
    DWORD bit;
  } table[] = {{VK_UP, 0x1},     {VK_DOWN, 0x2},   {VK_LEFT, 0x4},     {VK_RIGHT, 0x8}, {VK_DELETE, 0x10},
               {VK_END, 0x20},   {VK_SPACE, 0x40}, {VK_RETURN, 0x80},  {0x86, 0x80},    {VK_PRIOR, 0x100},
               {VK_NEXT, 0x200}, {VK_HOME, 0x400}, {VK_INSERT, 0x800}, {'A', 0},        {VK_ESCAPE, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.key);
    key(p, row.key, true);
    EXPECT_EQ(p->getKeyState(), row.bit);
    key(p, row.key, false);
    EXPECT_EQ(p->getKeyState(), 0u);
    EXPECT_EQ(p->takeLastKey(), row.key);
  }
}

TEST_F(InputTest, APageCanChangeOrCancelAKeyFirst) {
  class Page : public RecordingCanvas {
   public:
    // The hook changes the key through the pointer before the canvas uses it, and 0 cancels the
    // key. It applies to presses and releases alike; if it missed one of them, a changed key would
    // set one bit and try to clear another.
    void translateKey(MSG* message, WPARAM* vk) override {
      if (*vk == VK_F1) *vk = VK_RETURN;
      if (*vk == VK_SPACE) *vk = 0;
      (void)message;
    }
  };
  auto* p = new Page();
  ASSERT_TRUE(frame_.addChild(p, 0, 0, 240, 320));
  canvas_ = p;
  key(p, VK_F1, true);
  EXPECT_EQ(p->getKeyState(), 0x80u);
  key(p, VK_F1, false);
  EXPECT_EQ(p->takeLastKey(), static_cast<WPARAM>(VK_RETURN));
  key(p, VK_SPACE, true);
  EXPECT_EQ(p->getKeyState(), 0u);
  key(p, VK_SPACE, false);
  EXPECT_EQ(p->takeLastKey(), 0u);
}

// Loads a page with the index texts 12, 21 and AB, the last on an edit control. The first
// characters differ, so one key decides which text can still be completed.
class IndexKeyTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    page("p.properties", std::string(kSceneLine) +
                             "twelve = type:Sprite, container:s, x:10, y:10, width:20, height:20, GUIType:button, "
                             "index:12\n"
                             "other = type:Sprite, container:s, x:50, y:10, width:20, height:20, GUIType:button, "
                             "index:21\n"
                             "c = type:SceneAWT\n"
                             "field = type:AWTComponent, container:c, AWTType:EDIT, x:10, y:100, width:80, "
                             "height:20, id:9, index:AB\n");
    canvas()->typingEnabled = 1;
    load(u"p.properties");
  }
  Sprite* twelve() { return spriteOf(canvas_, u"twelve"); }
};

// A '1' begins "12" and is kept while the canvas waits for more. The '2' completes the text, and
// the element is then pressed by a posted tap, so its state changes only after the queue is
// drained. Releasing the key ends the tap and empties the text.
TEST_F(IndexKeyTest, TypingAnIndexTextPressesItsElement) {
  press('1', canvas_);
  EXPECT_EQ(std::u16string(canvas_->typedText), u"1");
  key(canvas_, '2', true);
  drain();
  EXPECT_EQ(twelve()->state, SceneObject::kBright);  // pressed by a posted tap at its centre
  EXPECT_EQ(canvas_->getPressedElement(), twelve());
  key(canvas_, '2', false);
  drain();
  EXPECT_EQ(twelve()->state, SceneObject::kNormal);
  EXPECT_EQ(std::u16string(canvas_->typedText), u"");
}

TEST_F(IndexKeyTest, APauseLongerThanTwoSecondsStartsTheTextAgain) {
  press('1', canvas_);
  // 2500 ms is past the limit of two seconds, so the '2' starts a new text instead of completing
  // "12".
  orv::ui::advanceClock(2500);
  press('2', canvas_);
  drain();
  EXPECT_EQ(twelve()->state, SceneObject::kNormal);
  EXPECT_EQ(canvas_->getPressedElement(), nullptr);
  EXPECT_EQ(std::u16string(canvas_->typedText), u"2");  // "21" still begins with it
}

// A text is kept only while some index begins with it. None begins with 9, so that text is emptied
// at once and the next key starts afresh.
TEST_F(IndexKeyTest, TextThatBeginsNoIndexIsDroppedAndRepeatsCountOnce) {
  press('9', canvas_);
  EXPECT_EQ(std::u16string(canvas_->typedText), u"");
  key(canvas_, '1', true);
  // If the repeat were counted, the text would become "11", which begins no index, and would be
  // dropped.
  key(canvas_, '1', true);  // the key's repeat
  EXPECT_EQ(std::u16string(canvas_->typedText), u"1");
  key(canvas_, '1', false);
  key(canvas_, '1', true);                             // pressed again: typed again
  EXPECT_EQ(std::u16string(canvas_->typedText), u"");  // "11" begins nothing
}

// For a control the full text gives the focus instead of a tap, and only on the release of the
// last key. Checking the focus between press and release pins down that order.
TEST_F(IndexKeyTest, AControlsIndexGivesItTheFocusWhenTheKeyIsReleased) {
  auto* c = static_cast<SceneAWT*>(canvas_->findScene(u"c"));
  HWND field = c->componentAt(0)->control->getHandle();
  press('A', canvas_);
  key(canvas_, 'B', true);
  EXPECT_NE(GetFocus(), field);
  key(canvas_, 'B', false);
  EXPECT_EQ(GetFocus(), field);
  EXPECT_EQ(std::u16string(canvas_->typedText), u"");
}

TEST_F(IndexKeyTest, WithTypingOffLettersChangeOnlyTheReleasedKey) {
  // Typing is switched off after the page has loaded, so the setting has to count for the keys
  // that follow and not just during loading.
  canvas_->typingEnabled = 0;
  press('1', canvas_);
  key(canvas_, '2', true);
  drain();
  EXPECT_EQ(std::u16string(canvas_->typedText), u"");
  EXPECT_EQ(canvas_->getKeyState(), 0u);
  EXPECT_EQ(twelve()->state, SceneObject::kNormal);
  // The '2' is still held down, so the last key released is the '1'.
  EXPECT_EQ(canvas_->takeLastKey(), static_cast<WPARAM>('1'));
}

// An element without a GUI type still becomes the pressed element, but its state stays normal and
// no drawing is made. A button costs exactly one drawing for the press and one for the release.
TEST_F(InputTest, ATapOnAnElementWithoutGuiTypeChangesNothingAndDrawsNothing) {
  page("p.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:10, y:10, width:20, height:20\n" +
                           "b = type:Sprite, container:s, x:50, y:10, width:20, height:20, GUIType:button\n");
  RecordingCanvas* p = canvas();
  load(u"p.properties");
  // Loading may draw too, so the count is taken afterwards and compared as a difference.
  const int paints = p->paints;
  tap(15, 15);
  EXPECT_EQ(p->getPressedElement(), spriteOf(p, u"a"));
  EXPECT_EQ(spriteOf(p, u"a")->state, SceneObject::kNormal);
  EXPECT_EQ(p->paints, paints);
  // A button lights while pressed, and each change is drawn.
  down(55, 15);
  EXPECT_EQ(spriteOf(p, u"b")->state, SceneObject::kBright);
  EXPECT_EQ(p->paints, paints + 1);
  up(55, 15);
  EXPECT_EQ(spriteOf(p, u"b")->state, SceneObject::kNormal);
  EXPECT_EQ(p->paints, paints + 2);
}

TEST_F(InputTest, ALaterSpriteSceneWithNothingThereLeavesTheHitOfAnEarlierOne) {
  page("p.properties",
       "back = type:SceneSprite, x:0, y:0, width:240, height:320\n"
       "a = type:Sprite, container:back, x:10, y:10, width:20, height:20\n"
       "hud = type:SceneSprite, x:100, y:100, width:100, height:100\n"
       "b = type:Sprite, container:hud, x:0, y:0, width:20, height:20\n"
       "off = type:SceneSprite, x:0, y:0, width:240, height:320, visible:0\n"
       "c = type:Sprite, container:off, x:0, y:0, width:240, height:320\n");
  Canvas* p = canvas();
  load(u"p.properties");
  struct Case {
    int x, y;
    LPCWSTR expected;
  };
  // The point 110,110 lies in both visible scenes and finds b, since hud starts at 100,100. At
  // 15,15 hud has nothing, and that must not wipe out the hit on a. The hidden scene's element
  // covers the whole page, yet it must not be found at any of these points.
  const Case cases[] = {{15, 15, u"a"}, {110, 110, u"b"}, {5, 5, nullptr}, {10, 110, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(p->elementAt(WM_LBUTTONDOWN, c.x, c.y), c.expected ? spriteOf(p, c.expected) : nullptr);
  }
  // Other messages leave the pressed element as it is.
  p->elementAt(WM_LBUTTONDOWN, 15, 15);
  // Only a press looks for a new element. A release over b still gives a, so the element that was
  // lit is the one that gets its release, wherever the stylus is lifted.
  EXPECT_EQ(p->elementAt(WM_LBUTTONUP, 110, 110), spriteOf(p, u"a"));
  EXPECT_EQ(p->elementAt(WM_MOUSEMOVE, 5, 5), spriteOf(p, u"a"));
}

class CheckboxTest : public InputTest {
 protected:
  // Writes three grouped boxes and one alone. The group's own key is optional, so that its absence
  // can be tested too. Boxes one and two are persistent and have their status saved; three is not.
  void loadBoxes(bool withGroupKey) {
    page("p.properties", std::string(withGroupKey ? "g = GUIType:checkboxGroup, selected:0\n" : "") + kSceneLine +
                             "one = type:Sprite, container:s, x:10, y:10, width:20, height:20, GUIType:checkbox, "
                             "group:g, persistent:1, status:1\n"
                             "two = type:Sprite, container:s, x:10, y:40, width:20, height:20, GUIType:checkbox, "
                             "group:g, persistent:1\n"
                             "three = type:Sprite, container:s, x:10, y:70, width:20, height:20, GUIType:checkbox, "
                             "group:g\n"
                             "alone = type:Sprite, container:s, x:100, y:10, width:20, height:20, GUIType:checkbox\n");
    canvas();
    load(u"p.properties");
  }
  int state(LPCWSTR name) { return spriteOf(canvas_, name)->state; }
};

TEST_F(CheckboxTest, AGroupedBoxActsAsARadioButtonAndTheChoiceIsSaved) {
  loadBoxes(true);
  // The second round taps a box that is already chosen. A plain toggle would switch it off, but a
  // grouped box must stay on.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tap(15, 45);
    EXPECT_EQ(state(u"two"), SceneObject::kBright);  // bright both times: the group is reset first
    EXPECT_EQ(state(u"one"), SceneObject::kNormal);
    EXPECT_EQ(state(u"three"), SceneObject::kNormal);
    // The number chosen is the box's place in its group, counted from 0: one is 0, two is 1 and
    // three is 2.
    EXPECT_EQ(canvas_->getSelected(u"g"), 1);
  }
  tap(15, 75);
  EXPECT_EQ(canvas_->getSelected(u"g"), 2);
  EXPECT_EQ(state(u"three"), SceneObject::kBright);
  EXPECT_EQ(state(u"two"), SceneObject::kNormal);
  // Goes back to a persistent box, so that the saved file shows the group's final choice and also
  // the status of one, which was 1 when the page was loaded.
  tap(15, 45);
  const std::string saved = readHost("pages/p.properties");
  EXPECT_NE(saved.find("g= GUIType:checkboxGroup, selected:1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("persistent:1, status:0\n"), std::string::npos) << saved;           // one, written when reset
  EXPECT_NE(saved.find("group:g, persistent:1, status:1\n"), std::string::npos) << saved;  // two
  EXPECT_TRUE(boxes().empty());
}

// The missing key is reported in a message box, but the tap is not lost: the box still toggles,
// and the group's choice reads as -1.
TEST_F(CheckboxTest, WithoutTheGroupsKeyABoxSaysSoAndTheBoxStillToggles) {
  loadBoxes(false);
  tap(15, 45);
  EXPECT_EQ(boxes(), std::vector<std::string>{"The property \"grpName=GUIType:checkboxGroup, selected:0\" need to be "
                                              "added into template."});
  EXPECT_EQ(state(u"two"), SceneObject::kBright);
  EXPECT_EQ(canvas_->getSelected(u"g"), -1);
}

TEST_F(CheckboxTest, ABoxWithoutAGroupTogglesOnEachTap) {
  loadBoxes(true);
  tap(105, 15);
  EXPECT_EQ(state(u"alone"), SceneObject::kBright);
  // Box one starts bright through its status of 1, so it would show a reset of the group by
  // mistake.
  EXPECT_EQ(state(u"one"), SceneObject::kBright);  // the group is not touched
  tap(105, 15);
  EXPECT_EQ(state(u"alone"), SceneObject::kNormal);
  EXPECT_TRUE(boxes().empty());
}

class LinkTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    page("a.properties", std::string(kSceneLine) +
                             "go = type:Sprite, container:s, x:10, y:10, width:40, height:20, GUIType:hyperlink, "
                             "href:b.properties\n"
                             "away = type:Sprite, container:s, x:10, y:40, width:40, height:20, GUIType:hyperlink, "
                             "href:..\\secret\\b.properties\n"
                             "lost = type:Sprite, container:s, x:10, y:70, width:40, height:20, GUIType:hyperlink, "
                             "href:nowhere.properties\n"
                             "plain = type:Sprite, container:s, x:10, y:100, width:40, height:20, GUIType:button\n");
    page("b.properties", std::string(kSceneLine) +
                             "back = type:Sprite, container:s, x:10, y:10, width:40, height:20, GUIType:button\n");
    // The page outside the folder really exists, so a refusal can only come from the check of the
    // path and not from a missing file.
    mkdirs("secret");
    writeHost("secret/b.properties", kSceneLine);
    canvas();
    load(u"a.properties");
  }
};

TEST_F(LinkTest, AHyperlinkOpensItsPageAndStopsTheAnimation) {
  // The animation has to be running first, or finding it stopped afterwards would prove nothing.
  canvas_->startAnimation();
  down(20, 20);
  EXPECT_EQ(spriteOf(canvas_, u"go")->state, SceneObject::kBright);
  // The release opens the page, not the press. The elements of the old page are gone by then, so
  // the canvas must also have dropped its pointer to the pressed one.
  up(20, 20);
  EXPECT_EQ(std::u16string(canvas_->pageName), u"b.properties");
  EXPECT_EQ(canvas_->findSprite(u"go"), nullptr);
  EXPECT_EQ(canvas_->getPressedElement(), nullptr);
  EXPECT_FALSE(canvas_->isAnimating());
  // The new page's element under the same point was not touched by the tap that opened it.
  EXPECT_EQ(spriteOf(canvas_, u"back")->state, SceneObject::kNormal);
  EXPECT_EQ(canvas_->log,
            (std::vector<std::string>{"unload ", "loaded a.properties", "unload a.properties", "loaded b.properties"}));
}

TEST_F(LinkTest, ALinkOutOfThePagesFolderOrToNoPageLeavesThePage) {
  struct Case {
    int y;
    std::string box;
  };
  const Case cases[] = {{50, "The link \"..\\secret\\b.properties\" leads out of the page's folder."},
                        {80, "The page \"nowhere.properties\" cannot be loaded: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    tap(20, c.y);
    const std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    // Only the start of the message is compared, since the second one goes on with a reason after
    // the colon.
    EXPECT_EQ(shown[0].substr(0, c.box.size()), c.box);
    EXPECT_EQ(std::u16string(canvas_->pageName), u"a.properties");
    // The page stays, and so does the pressed link; it must be back to normal and not left lit
    // after the failed jump.
    EXPECT_EQ(canvas_->getPressedElement()->state, SceneObject::kNormal);
  }
}

// The listener is called while the canvas is handling the tap, and loading a page removes the
// pressed element. The handler must look at its pointers again after the call, or it would change
// the state of an element that is gone. Both halves of a tap are tried, as each calls the
// listener.
TEST_F(LinkTest, AListenerThatLoadsAPageLeavesTheHandlerNothingOfTheOldPageToTouch) {
  struct Loader : MouseListener {
    void onMouse(Window* w, UINT message, WPARAM, int, int) override {
      if (message == when) static_cast<Canvas*>(w)->loadPage(u"\\pages", u"b.properties", true);
    }
    UINT when = 0;
  } listener;
  canvas_->setMouseListener(&listener);
  for (UINT when : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP)}) {
    SCOPED_TRACE(when);
    // Page a is loaded again before the next message is chosen, because the round before left page
    // b open.
    load(u"a.properties");
    listener.when = when;
    tap(20, 110);  // "plain" on page a; "back" lies elsewhere on page b
    EXPECT_EQ(std::u16string(canvas_->pageName), u"b.properties");
    EXPECT_EQ(spriteOf(canvas_, u"back")->state, SceneObject::kNormal);
    EXPECT_EQ(canvas_->getPressedElement(), nullptr);
  }
  // The listener is a local of this test, so it is taken off the canvas before it goes out of
  // scope.
  canvas_->setMouseListener(nullptr);
}

// Here no new page replaces the old one: the scenes are just gone after the press, and the release
// that follows must cope with an empty canvas and no pressed element.
TEST_F(LinkTest, AListenerThatClearsTheScenesLeavesTheHandlerNothingToTouch) {
  struct Clearer : MouseListener {
    void onMouse(Window* w, UINT message, WPARAM, int, int) override {
      if (message == WM_LBUTTONDOWN) static_cast<Canvas*>(w)->clearScenes();
    }
  } listener;
  canvas_->setMouseListener(&listener);
  tap(20, 110);
  EXPECT_EQ(canvas_->getPressedElement(), nullptr);
  EXPECT_EQ(canvas_->getScenes().count(), 0);
  canvas_->setMouseListener(nullptr);
}

// The window is closed inside its own press handler. The canvas object outlives its window, so it
// can still be asked for its state, but it must hold no scenes and no pressed element. Only the
// press is sent, as no window is left for a release.
TEST_F(LinkTest, AListenerThatClosesTheWindowLeavesTheHandlerNothingToTouch) {
  struct Closer : MouseListener {
    void onMouse(Window* w, UINT message, WPARAM, int, int) override {
      if (message == WM_LBUTTONDOWN) w->destroy();
    }
  } listener;
  canvas_->setMouseListener(&listener);
  down(20, 110);
  EXPECT_FALSE(IsWindow(canvas_->getHandle()));
  EXPECT_EQ(canvas_->getPressedElement(), nullptr);
  EXPECT_EQ(canvas_->getScenes().count(), 0);
}

// The link's href names an element that is hidden. Pressing shows that element for a single
// drawing and hides it again at once, so it stays on the screen just until the next drawing paints
// over it.
TEST_F(InputTest, ATipLinkShowsItsTipForOneDrawingWhilePressed) {
  page("p.properties", std::string(kSceneLine) +
                           "help = type:Sprite, container:s, x:10, y:10, width:40, height:20, GUIType:tiplink, "
                           "href:tip\n"
                           "hud = type:SceneSprite, x:100, y:200, width:100, height:100\n"
                           "tip = type:Sprite, container:hud, x:10, y:10, width:60, height:30, color:(255;0;0), "
                           "visible:0\n");
  RecordingCanvas* p = canvas();
  load(u"p.properties");
  p->invalidate(true, nullptr);
  drain();
  auto screen = [] { return orv::ui::rgbFromScreen(orv::ui::screenPixels()); };
  // Row 220, column 130 lies inside the tip, which covers 110 to 170 across and 210 to 240 down
  // once its scene's place at 100,200 is added.
  EXPECT_EQ(screen()[static_cast<std::size_t>(220) * 240 + 130], 0u);
  down(20, 20);
  Sprite* help = spriteOf(p, u"help");
  EXPECT_EQ(help->state, SceneObject::kBright);
  // The screen keeps five bits of red, so 255 comes back as 0xF8.
  EXPECT_EQ(screen()[static_cast<std::size_t>(220) * 240 + 130], 0xF80000u);  // the tip, on the screen
  // The flag is already 0 again although the pixels still show the tip.
  EXPECT_EQ(spriteOf(p, u"tip")->visible, 0);
  EXPECT_FALSE(p->trackMouseMoves);
  up(20, 20);
  EXPECT_EQ(help->state, SceneObject::kNormal);
  EXPECT_TRUE(p->trackMouseMoves);
  EXPECT_EQ(screen()[static_cast<std::size_t>(220) * 240 + 130], 0u);  // gone with the next drawing
}

TEST_F(InputTest, TheHandCursorShowsOverElementsThatActOnceLoaded) {
  page("p.properties", std::string(kSceneLine) +
                           "a = type:Sprite, container:s, x:10, y:10, width:20, height:20, GUIType:button\n"
                           "b = type:Sprite, container:s, x:50, y:10, width:20, height:20\n");
  canvas();
  load(u"p.properties");
  // The stylus moves only while it is down: it is put down where nothing is and drawn across.
  const HCURSOR before = SetCursor(nullptr);
  down(150, 150);
  orv::ui::stylusMove(15, 15);
  drain();
  // An earlier test may have loaded the hand cursor already, so the case without one is checked
  // only when it applies.
  if (!handCursor()) {
    EXPECT_EQ(GetCursor(), nullptr);  // no cursor loaded: no feedback
  }
  loadHandCursor(nullptr);
  ASSERT_NE(handCursor(), nullptr);
  ASSERT_NE(handCursor(), normalCursor());
  // The last point returns to the button, to show that the cursor also changes back from the
  // normal one to the hand.
  const struct {
    int x, y;
    HCURSOR expected;
  } cases[] = {{15, 15, handCursor()}, {55, 15, normalCursor()}, {150, 150, normalCursor()}, {20, 20, handCursor()}};
  for (const auto& c : cases) {
    orv::ui::stylusMove(c.x, c.y);
    drain();
    EXPECT_EQ(GetCursor(), c.expected) << c.x << "," << c.y;
  }
  EXPECT_EQ(canvas_->getPressedElement(), nullptr);  // moves press nothing
  EXPECT_EQ(spriteOf(canvas_, u"a")->state, SceneObject::kNormal);
  up(150, 150);
  SetCursor(before);
}

// The state is written as its number, 2 for dark, into the page's properties in memory; the file
// is not looked at here.
TEST_F(InputTest, ElementStatusIsWrittenIntoItsKey) {
  page("p.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:2, height:2\n");
  Canvas* p = canvas();
  load(u"p.properties");
  Sprite* a = spriteOf(p, u"a");
  a->setState(SceneObject::kDark);
  p->writeElementStatus(a);
  EXPECT_EQ(p->getProperties()->getAttributeInt(u"a", u"status"), 2);
}

// --- Colour fade ---

// Sees each presented frame: the fade's weight and the clock.
class FrameSpy : public PaintFilter {
 public:
  explicit FrameSpy(Canvas* c) : canvas_(c) {}
  // Runs as a paint filter itself, so it is called as part of a drawing. It looks up the fade by
  // name before the cast, because the list also holds other filters, this one among them. The time
  // is noted even when no fade is found.
  void apply() override {
    for (int i = 0; i < canvas_->paintFilters.count(); ++i) {
      auto* f = static_cast<PaintFilter*>(canvas_->paintFilters.at(i));
      if (orv::base::wstrCmp(f->name, kColorFadeFilterName) == 0)
        weights.push_back(static_cast<ColorBlendFilter*>(f)->weight);
    }
    times.push_back(orv::ui::clockNow());
  }
  std::vector<int> weights;
  std::vector<DWORD> times;

 private:
  Canvas* canvas_;
};

TEST_F(InputTest, AFadeDrawsItsStepsOnTheClockAndTakesItsFilterOffAgain) {
  Canvas* p = canvas();
  FrameSpy spy(p);
  p->addPaintFilter(u"spy", &spy);
  // Half a second at 20 frames a second makes 10 steps, and so 11 frames with both ends counted,
  // 50 ms apart.
  ColorFadeTransition fade(0.5f, 20, 0xFFFFFF);
  const DWORD start = orv::ui::clockNow();
  p->runTransition(&fade, false);
  // Each weight is step * 255 / 10 rounded down: step 1 gives 25 from 25.5 and step 3 gives 76
  // from 76.5. The last is exactly 255, the full colour.
  EXPECT_EQ(spy.weights, (std::vector<int>{0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255}));
  ASSERT_EQ(spy.times.size(), 11u);
  for (std::size_t i = 0; i < spy.times.size(); ++i) EXPECT_EQ(spy.times[i] - start, 50 * i) << i;
  EXPECT_EQ(p->paintFilters.count(), 1);  // only the spy is left
  // The last frame is the colour.
  EXPECT_EQ(p->getBackBuffer()->image()->pixelAt(120, 160) & 0xF8FCF8, 0xF8FCF8u);

  spy.weights.clear();
  // The flag runs the same steps backwards, from the full colour to the plain picture.
  p->runTransition(&fade, true);
  EXPECT_EQ(spy.weights, (std::vector<int>{255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0}));

  // Three fades without a whole step: 0.04 s * 20 = 0.8 rounds down to 0, a rate of 0 gives no
  // frames, and a negative time gives a negative count. None may draw a frame or leave its filter
  // behind.
  for (ColorFadeTransition none :
       {ColorFadeTransition(0.04f, 20, 0), ColorFadeTransition(1.0f, 0, 0), ColorFadeTransition(-1.0f, 20, 0)}) {
    spy.weights.clear();
    p->runTransition(&none, false);
    EXPECT_TRUE(spy.weights.empty());
    EXPECT_EQ(p->paintFilters.count(), 1);
  }
  // The spy is a local, so the canvas must drop its pointer before the test ends.
  p->removePaintFilter(u"spy");
}

}  // namespace
