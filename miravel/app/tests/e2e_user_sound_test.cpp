// What the player plays, heard in what it writes: a module at the volume and separation of its format,
// whichever tracker saved it, and sound that leaves nothing behind in memory however long it plays.
#include "module_files.h"
#include "user_run.h"

namespace {

namespace mf = orv::soundlib::testing;

}  // namespace

// A module is played at the master volume and pan separation of the format its file is in, whoever's
// tracker saved it: a module saved by another tracker (whose name its header holds) sounds as one saved by
// the format's own. It is the only song on the device (played again when it ends); its note plays on its
// left channel, and what the right one hears of a MOD's is the separation.
TEST_F(UserRun, AModuleSoundsAsItsFormatWhicheverTrackerSavedIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  for (const char* song : {"Music/Alpha.mp3", "Music/Beta.mp3", "Storage Card/Gamma.mp3"}) fs::remove(root_ / song);
  const std::string script = writeScript("module.txt", "wait 300\ntap 60 180\nwait 1600\nquit\n");
  for (mf::ModuleFormat format :
       {mf::ModuleFormat::kMod, mf::ModuleFormat::kS3m, mf::ModuleFormat::kXm, mf::ModuleFormat::kIt}) {
    SCOPED_TRACE(mf::extensionOf(format));
    std::pair<int, int> heard[2];
    for (mf::SavedBy savedBy : {mf::SavedBy::kOwnTracker, mf::SavedBy::kOtherTracker}) {
      const std::vector<std::uint8_t> module = mf::makeModule(format, savedBy, 8);
      std::ofstream(root_ / "Tune.mp3", std::ios::binary)
          .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
      fs::remove(root_ / "out-3.wav");
      const std::string out = runHeadless(script);
      EXPECT_TRUE(has(out, "list: Tune.mp3")) << out;
      EXPECT_FALSE(has(out, "can not be loaded")) << out;
      heard[savedBy == mf::SavedBy::kOwnTracker ? 0 : 1] = loudestOf(root_ / "out-3.wav");
    }
    const auto [left, right] = heard[0];
    EXPECT_GT(left, 1000) << "the song was heard";
    EXPECT_NEAR(heard[1].first, left, left / 20 + 2) << "left, saved by the format's own tracker: " << left;
    EXPECT_NEAR(heard[1].second, right, left / 20 + 2) << "right, saved by the format's own tracker: " << right;
    if (format == mf::ModuleFormat::kMod || format == mf::ModuleFormat::kS3m) {
      EXPECT_GT(right, left / 40) << "a MOD's and an S3M's channels are heard on both sides a little";
    }
  }
}

// Sound played headless, where no file is asked for, is kept nowhere: a run that has played ten minutes of
// a song, on the script's clock (however fast the machine runs it), holds no more memory than one that has
// only started. Kept, the ten minutes would hold some 65 MB more, where the two runs differ by about one.
TEST_F(UserRun, PlayingHoldsNoMoreMemoryThanStarting) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator and shadow memory grow as a run goes; what the program holds is "
                  "measured in the plain and ThreadSanitizer builds";
#endif
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Long.mp3").string(), 440, 600.0)) << "lame is needed";
  const Peak started = peakToEnd(writeScript("started.txt", "wait 300\n"));
  const Peak played = peakToEnd(writeScript("played.txt", "wait 300\ntap 60 180\nwait 600000\n"));
  EXPECT_TRUE(has(played.output, "list: Long.mp3|")) << played.output;
  EXPECT_FALSE(has(played.output, "can not be loaded")) << played.output;
  EXPECT_LT(played.kilobytes - started.kilobytes, 8 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB started and played: " << started.kilobytes << ", " << played.kilobytes;
}
