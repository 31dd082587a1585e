/*
 * Runs the shell calls in order and checks copies of the recorded state, after a reset() because
 * that state is shared by the whole process.
 */
#include <gtest/gtest.h>

#include "compat/aygshell/aygshell.h"

TEST(AygShell, RecordsTitleFullScreenFlagsAndInputPanel) {
  orv::aygshell::reset();
  HWND w = reinterpret_cast<HWND>(0x1000);
  EXPECT_TRUE(SHSetNavBarText(w, u"Orvane Miravel"));
  EXPECT_TRUE(SHFullScreen(w, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));  // 0x2A
  auto s = orv::aygshell::state();
  EXPECT_EQ(s.navBarText, u"Orvane Miravel");
  EXPECT_TRUE(s.taskBarHidden && s.sipButtonHidden && s.startIconHidden);
  SHFullScreen(w, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);  // 0x15
  SipShowIM(SIPF_ON);
  SHSipPreference(w, SIP_DOWN);
  s = orv::aygshell::state();
  EXPECT_FALSE(s.taskBarHidden || s.sipButtonHidden || s.startIconHidden);
  EXPECT_FALSE(s.sipShown);
  // From hidden, SIPF_ON shows the panel (1) and SIP_DOWN hides it again (2).
  EXPECT_EQ(s.sipChanges, 2);
}
