/*
 * Drives the command list with scripted taps and checks the DoModal result together with the code
 * left in m_chosenCommand. Each button ends the dialog with OK and its own number, while the ways
 * of closing it differ in what they leave behind.
 */
#include "miravel/app/dlg_command_demo.h"

#include <gtest/gtest.h>

#include "dlg_testing.h"

namespace {

using CommandList = DialogTest;
namespace cd = miravel::app::commanddemodlg;

TEST_F(CommandList, EachCommandOfTheListEndsItWithItsCode) {
  const std::pair<int, int> buttons[] = {
      {cd::kPlay, 1},     {cd::kStop, 2},       {cd::kNext, 3},          {cd::kBack, 4},
      {cd::kVolumeUp, 5}, {cd::kVolumeDown, 6}, {cd::kSongName, 7},      {cd::kBrowseSongs, 8},
      {cd::kRepeat, 9},   {cd::kShuffle, 10},   {cd::kMoreCommands, 11},
  };
  for (auto [id, code] : buttons) {
    CCommandDemoDlg dlg;
    runScript(tap(cd::kTemplate, id));
    EXPECT_EQ(dlg.DoModal(), IDOK) << id;
    EXPECT_EQ(dlg.m_chosenCommand, code) << id;
  }
}

TEST_F(CommandList, ClosingTheCommandListLeavesNoChoice) {
  struct Case {
    std::string steps;
    INT_PTR result;
    int choice;
  } cases[] = {
      {tap(cd::kTemplate, IDCANCEL), IDCANCEL, -1},
      {"close\n", IDCANCEL, -1},
      {"command 1\n", IDOK, 4},  // the hidden OK keeps what was there
  };
  for (const Case& c : cases) {
    CCommandDemoDlg dlg;
    // A choice set beforehand tells the outcomes apart: cancelling overwrites 4 with -1, the plain
    // OK command leaves it.
    dlg.m_chosenCommand = 4;
    runScript(c.steps);
    EXPECT_EQ(dlg.DoModal(), c.result) << c.steps;
    EXPECT_EQ(dlg.m_chosenCommand, c.choice) << c.steps;
  }
}

}  // namespace
