// The score file: the newest result, the five fastest of each track in their places, clean texts,
// and a file that cannot be read kept aside; the end of a race and what it hands to the next instance.
#include <regex>

#include "game_fixture.h"
#include "velodrift/engine/properties.h"

using namespace velodrift::game;

using namespace velodrift::engine;

namespace {

// Each helper makes a frame of its own and closes the archives afterwards, so results pass from
// one call to the next only through the score file.
class ScoreTest : public GameTest {
 protected:
  // "track time" of every kept record in file order, and the newest's.
  std::vector<std::string> kept(std::string* newest = nullptr) {
    GameFrame frame(u"Velodrift", nullptr);
    PtrVector list;
    ScoreRecord* latest = nullptr;
    EXPECT_TRUE(frame.loadScores(&list, &latest));
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) {
      auto* r = static_cast<ScoreRecord*>(list.at(i));
      // The time is cut to whole seconds and the racer follows without a blank, so 40 seconds by
      // "b" reads "Ring 40b". The newest record is given without its racer.
      out.push_back(orv::base::wideToUtf8(r->track) + " " + std::to_string(static_cast<int>(r->time)) +
                    orv::base::wideToUtf8(r->racer));
    }
    if (newest)
      *newest =
          latest ? orv::base::wideToUtf8(latest->track) + " " + std::to_string(static_cast<int>(latest->time)) : "";
    // The newest record is an object apart from the list, even if the same result is also kept, so
    // it is deleted on its own. It may be null, which delete accepts.
    freeScores(&list);
    delete latest;
    closeArchives();
    return out;
  }
  void add(const char16_t* track, float time, const char16_t* racer = u"") {
    GameFrame frame(u"Velodrift", nullptr);
    // The new record is handed over to the frame; the test does not delete it.
    frame.addScore(new ScoreRecord(track, racer, u"SBPaint Red", u"2026/01/02", time, 100));
    closeArchives();
  }
};

TEST_F(ScoreTest, TheFirstScoreOfATrackWritesTheNewestAndOneKeptRecord) {
  GameFrame frame(u"Velodrift", nullptr);
  frame.addScore(new ScoreRecord(u"Ring", u"Alice", u"SBPaint Red", u"2026/01/02", 83.25f, 120));
  // Key -1 holds the newest result and 0 the first kept one. The time is padded to eight
  // characters with three decimals, hence the two blanks before 83.250.
  EXPECT_EQ(readHost(gui("racescore.properties")),
            "-1=track:Ring, racer:Alice, vehicle:SBPaint Red, date:2026/01/02, time:  83.250, speed:120\n"
            "0=track:Ring, racer:Alice, vehicle:SBPaint Red, date:2026/01/02, time:  83.250, speed:120\n");
}

TEST_F(ScoreTest, EachTrackKeepsItsFiveFastestInTheirPlacesAndTiesKeepTheirOrder) {
  struct Add {
    const char16_t* track;
    float time;
    const char16_t* racer;
  };
  struct Case {
    const char* what;
    std::vector<Add> adds;
    // In file order: a track's results are sorted among the places that track already holds. In
    // the first case Hills came second and stays second, while the Ring's 40, 42, 45, 50 and 55
    // fill the places around it and 60 drops out.
    std::vector<std::string> kept;
    std::string newest;
  };
  const std::vector<Case> cases = {
      {"a sixth drops the slowest; the other track stays where it is",
       {{u"Ring", 50, u"a"},
        {u"Hills", 70, u"h"},
        {u"Ring", 40, u"b"},
        {u"Ring", 60, u"c"},
        {u"Ring", 45, u"d"},
        {u"Ring", 55, u"e"},
        {u"Ring", 42, u"f"}},
       {"Ring 40b", "Hills 70h", "Ring 42f", "Ring 45d", "Ring 50a", "Ring 55e"},
       "Ring 42"},
      {"a result slower than the five is only the newest",
       {{u"Ring", 10, u"a"},
        {u"Ring", 11, u"b"},
        {u"Ring", 12, u"c"},
        {u"Ring", 13, u"d"},
        {u"Ring", 14, u"e"},
        {u"Ring", 99, u"slow"}},
       {"Ring 10a", "Ring 11b", "Ring 12c", "Ring 13d", "Ring 14e"},
       "Ring 99"},
      {"equal times keep the order they came in",
       {{u"Ring", 50, u"a"}, {u"Ring", 50, u"b"}, {u"Ring", 30, u"c"}},
       {"Ring 30c", "Ring 50a", "Ring 50b"},
       "Ring 30"},
      {"a tie with the fifth leaves the later one out",
       {{u"Ring", 1, u"a"},
        {u"Ring", 2, u"b"},
        {u"Ring", 3, u"c"},
        {u"Ring", 4, u"d"},
        {u"Ring", 5, u"e"},
        {u"Ring", 5, u"late"}},
       {"Ring 1a", "Ring 2b", "Ring 3c", "Ring 4d", "Ring 5e"},
       "Ring 5"},
  };
  for (const Case& c : cases) {
    // Each case must start without a file, or the results of the case before would compete for the
    // five places.
    DeleteFile(u"\\Program Files\\Velodrift\\resources\\GUI\\racescore.properties");
    for (const Add& a : c.adds) add(a.track, a.time, a.racer);
    std::string newest;
    EXPECT_EQ(kept(&newest), c.kept) << c.what;
    EXPECT_EQ(newest, c.newest) << c.what;
  }
}

TEST_F(ScoreTest, TextsThatWouldBreakTheLineBecomeBlanks) {
  add(u"Ring", 61.5f, u"A,b:c//d{0}e");
  Properties file;
  ASSERT_TRUE(file.load(u"\\Program Files\\Velodrift\\resources\\GUI", u"racescore.properties"));
  LPWSTR racer = file.getAttribute(u"0", u"racer");
  ASSERT_NE(racer, nullptr);
  // One blank for each character taken out, so the two slashes leave two. The time and speed
  // checked below show that the rest of the line still splits into its fields.
  EXPECT_EQ(orv::base::wideToUtf8(racer), "A b c  d 0 e");
  // getAttribute hands out an array that the caller has to free.
  delete[] racer;
  EXPECT_FLOAT_EQ(file.getAttributeFloat(u"0", u"time"), 61.5f);
  EXPECT_EQ(file.getAttributeInt(u"-1", u"speed"), 100);
}

TEST_F(ScoreTest, AScoreFileThatCannotBeReadIsKeptAsideBeforeANewOneIsWritten) {
  // The zero byte is added as a character, because a literal holding it would end there when made
  // into a string.
  const std::string damaged = std::string("-1=track:Ring") + '\0' + "rest\n";
  writeHost(gui("racescore.properties"), damaged);
  add(u"Dunes", 70.0f, u"Al");
  // The old file is kept byte for byte under the new name, and the new one starts with only the
  // result just added.
  EXPECT_EQ(readHost(gui("racescore.properties.bad")), damaged);
  EXPECT_EQ(kept(), std::vector<std::string>{"Dunes 70Al"});
}

TEST_F(ScoreTest, ARaceRunToItsEndIsRecordedAndTheNextInstanceShowsTheScoreboard) {
  struct Case {
    int outcome;
    bool fpsOn;
    int readings;
    std::string argument;
    bool recorded;
  };
  const Case cases[] = {
      {1, false, 5, "ARG:scoreboard/-1.000000,Ring", true},
      {1, true, 0, "ARG:scoreboard/-1.000000,Ring", true},  // the display on, but nothing read
      {1, true, 4, "ARG:scoreboard/25.000000,Ring", true},
      {0, true, 4, "ARG:intro", false},  // left early
      {2, true, 4, "ARG:intro", false},  // an exercise
  };
  for (const Case& c : cases) {
    DeleteFile(u"\\Program Files\\Velodrift\\resources\\GUI\\racescore.properties");
    forgetRecords();
    // The second figure is 1 here and selects the red painting. The name is the last field and may
    // contain a blank.
    GameFrame* frame = open(u"goNow/0,1,1,1,Alice Smith");
    ASSERT_NE(frame, nullptr);
    GameCanvas* race = frame->raceCanvas;
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(orv::base::wideToUtf8(race->trackName), "Ring");
    EXPECT_EQ(orv::base::wideToUtf8(race->paintingName), "SBPaint_Red");
    EXPECT_EQ(orv::base::wideToUtf8(race->playerName), "Alice Smith");
    race->trackLength = 2000.0f;
    race->fpsDisplayOn = c.fpsOn ? 1 : 0;
    // The average is sum over count: four readings make 100 / 4 = 25. With no readings there is
    // nothing to divide by, and the argument carries -1 as if the display had been off.
    race->fpsSum = 25.0f * static_cast<float>(c.readings);
    race->fpsCount = c.readings;
    frame->raceTime = 120.0f;
    frame->endRace(c.outcome);
    drain();
    // The window is gone once the messages are worked off, but the frame object is still there to
    // be asked for its old handle.
    EXPECT_FALSE(IsWindow(frame->getHandle()));
    EXPECT_EQ(relaunches(), std::vector<std::string>{c.argument});
    EXPECT_EQ(existsHost(gui("racescore.properties")), c.recorded);
    if (c.recorded) {
      // 2000 / 120 x 2 laps x 1.8 = 60 km/h; the painting's "_" a blank; today's date.
      const std::string line = readHost(gui("racescore.properties"));
      // The date is matched by its shape only, since it changes from day to day.
      EXPECT_TRUE(std::regex_search(line, std::regex("^-1=track:Ring, racer:Alice Smith, vehicle:SBPaint Red, "
                                                     "date:[0-9]{4}/[0-9]{2}/[0-9]{2}, time: 120.000, speed:60\n")))
          << line;
    }
  }
}

}  // namespace
