/*
 * Checks that the list of shown pages takes both a direct call to show and a start of PegHelp.exe,
 * in the order they came.
 */
#include <gtest/gtest.h>

#include "compat/helpviewer/helpviewer.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"

TEST(HelpViewer, StartsAreRecordedWithTheirPages) {
  orv::ui::resetRecords();
  EXPECT_TRUE(orv::helpviewer::show(u"Miravelhelp.htm#Main_Contents"));
  PROCESS_INFORMATION pi{};
  CreateProcess(u"PegHelp.exe", u"Miravelhelp.htm#AllCommands", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                &pi);
  // A start of another program must add no page.
  CreateProcess(u"other.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
  EXPECT_EQ(orv::helpviewer::pagesShown(),
            (std::vector<std::u16string>{u"Miravelhelp.htm#Main_Contents", u"Miravelhelp.htm#AllCommands"}));
}
