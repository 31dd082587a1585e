// The "ARG:" grammar: what each form asks for, and what arguments that do not fit the grammar become.
#include <gtest/gtest.h>

#include "velodrift/game/arguments.h"

using namespace velodrift::game;

namespace {

using velodrift::game::GameArgument;
using velodrift::game::parseArgument;
using velodrift::game::Request;

// Each row goes through parseArgument alone, so no window or resource tree is needed. Null and
// empty text must give the same result, and a bare goNow must be recognised as a broken race
// argument, not taken for a page of that name.
TEST(ArgumentTest, EachFormAsksForItsScreen) {
  struct Case {
    const char16_t* argument;
    Request request;
    // Stays empty for every request but Page, so a refused path such as ../x must not leave its
    // text behind.
    const char16_t* page;
  };
  const Case cases[] = {
      {nullptr, Request::Cover, u""},
      {u"", Request::Cover, u""},
      {u"intro", Request::Page, u"intro"},
      {u"MainMenu", Request::Page, u"MainMenu"},
      {u"scoreboard/-1.000000,Ring", Request::Scoreboard, u""},
      {u"goNow/0,1,1,1,Alice", Request::Race, u""},
      {u"exerciseNow/1,0,0,0,Bob", Request::Race, u""},
      // Pages that are not plain file names of the GUI folder show the cover.
      {u"../x", Request::Cover, u""},
      {u"..\\..\\gsetting", Request::Cover, u""},
      {u"manual\\index", Request::Cover, u""},
      {u"sub/page", Request::Cover, u""},
      {u"C:page", Request::Cover, u""},
      {u"a..b", Request::Cover, u""},
      {u"line\nbreak", Request::Cover, u""},
      // Race arguments that do not parse show the intro page.
      {u"goNow", Request::Intro, u""},
      {u"goNow/", Request::Intro, u""},
      {u"goNow/0,1,1", Request::Intro, u""},
      {u"goNow/0,1,x,1,Al", Request::Intro, u""},
      {u"goNow/2,0,0,1,Al", Request::Intro, u""},
      {u"goNow/-1,0,0,1,Al", Request::Intro, u""},
      {u"goNow/0,1234567890,0,1,Al", Request::Intro, u""},
      {u"exerciseNow/0;1;1;1;Al", Request::Intro, u""},
  };
  for (const Case& c : cases) {
    const GameArgument a = parseArgument(c.argument);
    // The null row needs its own label because length() would read through the null pointer.
    // Copying char16_t units into a std::string narrows them, which loses nothing while the
    // table's arguments are ASCII.
    EXPECT_EQ(a.request, c.request)
        << (c.argument ? std::string(c.argument, c.argument + std::char_traits<char16_t>::length(c.argument)) : "null");
    EXPECT_EQ(a.page, c.page);
  }
}

TEST(ArgumentTest, RaceFieldsAreReadWithWidthsAndTheNameIsTheRestOfTheArgument) {
  struct Case {
    const char16_t* argument;
    bool exercise;
    // Kind must be 0 or 1, while vehicle and track come back as written, even 999999999 or -5:
    // holding them to the lists is left to the start of the race. Music is reduced to a switch, so
    // 7 gives 1.
    int kind, vehicle, track, music;
    // Blanks around the name go and those inside stay. The cut at 32 comes before the end is
    // trimmed: "Maria de los Angeles Fernandez" is 30 characters, two blanks fill it to 32, and
    // trimming leaves 30.
    const char16_t* name;
  };
  const Case cases[] = {
      {u"goNow/0,1,1,1,Alice", false, 0, 1, 1, 1, u"Alice"},
      {u"exerciseNow/1,0,2,0,Bob", true, 1, 0, 2, 0, u"Bob"},
      {u"goNow/0, 3, 4, 7,Alice Smith", false, 0, 3, 4, 1, u"Alice Smith"},
      {u"goNow/0,0,0,1,Ann Lee", false, 0, 0, 0, 1, u"Ann Lee"},
      {u"exerciseNow/0,0,0,1,  Jo  Ann O'Neil \n", true, 0, 0, 0, 1, u"Jo  Ann O'Neil"},
      {u"goNow/1,999999999,-5,0,", false, 1, 999999999, -5, 0, u""},
      {u"goNow/0,0,0,1,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", false, 0, 0, 0, 1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"},
      // At most the 32 characters a name holds, blanks counted; none left at its end.
      {u"goNow/0,0,0,1,Maria de los Angeles Fernandez Garcia", false, 0, 0, 0, 1, u"Maria de los Angeles Fernandez G"},
      {u"goNow/0,0,0,1,Maria de los Angeles Fernandez  Garcia", false, 0, 0, 0, 1, u"Maria de los Angeles Fernandez"},
  };
  for (const Case& c : cases) {
    const GameArgument a = parseArgument(c.argument);
    // Stops the whole test at the first row that is no race, since its fields would mean nothing.
    ASSERT_EQ(a.request, Request::Race);
    EXPECT_EQ(a.exercise, c.exercise);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.vehicle, c.vehicle);
    EXPECT_EQ(a.track, c.track);
    EXPECT_EQ(a.music, c.music);
    EXPECT_EQ(a.name, c.name);
  }
}

TEST(ArgumentTest, ScoreboardFieldsGiveTheFrameRateAndTrack) {
  struct Case {
    const char16_t* argument;
    // -1 is both a value that can be sent and the fallback, so only the track tells a parsed
    // -1.000000 from an unreadable rate.
    float fps;
    const char16_t* track;
  };
  const Case cases[] = {
      {u"scoreboard/-1.000000,Ring", -1.0f, u"Ring"},
      {u"scoreboard/23.500000,Dunes", 23.5f, u"Dunes"},
      {u"scoreboard/-1.000000,Sand Hills", -1.0f, u"Sand Hills"},
      {u"scoreboard/1e99,Ring", -1.0f, u""},  // no frame rate: nothing of it is taken
      {u"scoreboard/x,Ring", -1.0f, u""},
      {u"scoreboard", -1.0f, u""},
  };
  for (const Case& c : cases) {
    const GameArgument a = parseArgument(c.argument);
    // Unlike a broken race argument, a broken scoreboard argument keeps its request and loses only
    // its fields.
    ASSERT_EQ(a.request, Request::Scoreboard);
    EXPECT_FLOAT_EQ(a.fps, c.fps);
    EXPECT_EQ(a.scoreTrack, c.track);
  }
}

}  // namespace
