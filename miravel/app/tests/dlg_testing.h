// Running the player's dialogs headless under a script, on a fresh device root: where to tap a
// control of a template, how to pick a combo box entry, and the records a run leaves.
#pragma once

#include <string>
#include <vector>

#include "compat/aygshell/aygshell.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "miravel/app/dlg_templates.h"
#include "miravel/app/resources.h"
#include "miravel/app/speechfake.h"
#include "testroot.h"

class DialogTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    miravel::app::registerDialogTemplates();
    orv::ui::resetRecords();
    orv::aygshell::reset();
    miravel::app::speechfake::reset();
    orv::ui::setScriptErrorHandler([this](const std::string& e) { errors_.push_back(e); });
  }
  void TearDown() override {
    orv::ui::stopScript();
    orv::ui::useRealClock();
    orv::ui::setScriptErrorHandler(nullptr);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    DeviceRootTest::TearDown();
  }

  // Starts a script for the next modal dialog; it idles long after its last step, so that the
  // dialog must end by the script's own doing.
  void runScript(const std::string& steps) {
    std::string error;
    orv::ui::stopScript();
    ASSERT_TRUE(orv::ui::startScriptText(steps + "wait 1000000\n", "dialog.script", &error)) << error;
  }

  // The control's rectangle on the screen (every dialog opens at the top left).
  static RECT controlRect(UINT templateId, int controlId) {
    const DLGTEMPLATE_ORV* t = FindDialogTemplate(nullptr, MAKEINTRESOURCE(templateId));
    const DLGITEMTEMPLATE_ORV* item = t ? FindControl(*t, controlId) : nullptr;
    EXPECT_NE(item, nullptr) << "control " << controlId << " of template " << templateId;
    if (!item) return RECT{0, 0, 0, 0};
    RECT r{item->x, item->y, item->x + item->cx, item->y + item->cy};
    MapDialogRect(nullptr, &r);
    return r;
  }
  static std::string tapAt(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
  static std::string tap(UINT templateId, int controlId) {
    RECT r = controlRect(templateId, controlId);
    return tapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A tap on line `line` of a list box or list view (rows of 12 pixels under a 1-pixel border);
  // in a list view with check boxes, `onCheckBox` taps the line's box.
  static std::string tapLine(UINT templateId, int controlId, int line, bool onCheckBox = false) {
    RECT r = controlRect(templateId, controlId);
    return tapAt(onCheckBox ? r.left + 6 : r.left + 30, r.top + 1 + line * 12 + 6);
  }
  // Opens a drop-down list of `count` entries and taps entry `index` (the list drops below the box
  // when it fits, else above it).
  static std::string pick(UINT templateId, int controlId, int index, int count) {
    RECT r = controlRect(templateId, controlId);
    const int height = std::max(1, std::min(count, 10)) * 12 + 2;
    const int top = r.bottom + height <= orv::ui::kScreenHeight ? r.bottom : std::max<int>(0, r.top - height);
    return tap(templateId, controlId) + tapAt(r.left + 10, top + 1 + index * 12 + 6);
  }

  static std::vector<std::u16string> boxTexts() {
    std::vector<std::u16string> texts;
    for (const auto& box : orv::ui::messageBoxLog()) texts.push_back(box.text);
    return texts;
  }

  std::vector<std::string> errors_;
};

inline std::vector<std::u16string> textsOf(const CStringArray& list) {
  std::vector<std::u16string> out;
  for (const CString& s : list) out.push_back(s.Str());
  return out;
}
