// What the player plays, heard in what it writes, as a person goes through a collection: the next song
// follows whichever way playing started and whatever song came before, every song plays at the level the
// slider shows, a song whose file fails as it plays is told as one that cannot be loaded, and a sound
// device that goes away pauses the song until it is back.
#include <fcntl.h>
#include <unistd.h>

#include "miravel/app/dlg_templates.h"
#include "miravel/app/resources.h"
#include "testsupport/read_fault.h"
#include "tones.h"
#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;

// The songs' tones: Alpha, Beta and Gamma play 440, 660 and 880 Hz for a second; Cut is a song of 330 Hz
// whose file was cut short, so that it ends after about a second.
constexpr int kCut = 330, kAlpha = 440, kBeta = 660, kGamma = 880;

std::vector<std::int16_t> samplesOf(const fs::path& wav, int& rate, int& channels) {
  std::vector<std::int16_t> samples;
  rate = channels = 0;
  fx::readWav(wav.string(), samples, rate, channels);
  return samples;
}

std::vector<int> tonesIn(const fs::path& wav) {
  int rate = 0, channels = 0;
  const std::vector<std::int16_t> samples = samplesOf(wav, rate, channels);
  return rate > 0 ? heardTones(samples, rate, channels, {kCut, kAlpha, kBeta, kGamma}) : std::vector<int>{};
}

// How long the tone is heard (at any level), in seconds.
double secondsOf(const fs::path& wav, int tone) {
  int rate = 0, channels = 0;
  const std::vector<std::int16_t> samples = samplesOf(wav, rate, channels);
  if (rate <= 0) return 0;
  const std::size_t window = static_cast<std::size_t>(rate / 20), ch = static_cast<std::size_t>(channels);
  int windows = 0;
  for (std::size_t at = 0; at + window <= samples.size() / ch; at += window) {
    std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(ch * at),
                                   samples.begin() + static_cast<std::ptrdiff_t>(ch * (at + window)));
    double energy = 0;
    for (std::int16_t v : part) energy += double(v) * v;
    if (energy / double(part.size()) < 1000.0 * 1000.0) continue;
    windows += std::abs(fx::estimateFrequency(part, channels, rate) - tone) < tone * 0.03;
  }
  return windows / 20.0;
}

class PlayingRun : public UserRun {
 protected:
  // Alpha, Beta, Gamma, Cut and a file that is no song (Broken), all in \Music; the playlist Mix.asx of
  // Gamma and Beta; the player's data where the installer puts it.
  void makeSongs() {
    fs::create_directories(root_ / "Music");
    for (const auto& [name, tone] : {std::pair{"Alpha", kAlpha}, {"Beta", kBeta}, {"Gamma", kGamma}})
      ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(name) + ".mp3")).string(), tone, 1.0))
          << "lame is needed";
    // Half of a song of two seconds.
    const fs::path cut = root_ / "Music" / "Cut.mp3";
    ASSERT_TRUE(fx::writeToneMp3(cut.string(), kCut, 2.0));
    fs::resize_file(cut, fs::file_size(cut) / 2);
    std::ofstream(root_ / "Music" / "Broken.mp3");
    writePlaylist("Mix", {"Gamma", "Beta"});
    installData();
  }
  // \Music\NAME.asx of the songs named (in \Music, ".mp3" added), Gone being one that is not there.
  void writePlaylist(const char* name, const std::vector<std::string>& songs) {
    CStringArray entries;
    for (const std::string& song : songs) entries.Add(u"\\Music\\" + CString(orv::base::utf8ToWide(song)) + u".mp3");
    ASSERT_TRUE(CPlaylist(u"\\Music\\" + CString(orv::base::utf8ToWide(name)) + u".asx", entries).PlaylistWriteAsx());
  }
  // A start on the playlist Order.asx of `songs`, from the installer's settings.
  void startOn(const std::vector<std::string>& songs) {
    resetSettings();
    writePlaylist("Order", songs);
    orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"\\Music\\Order.asx");
    fs::remove(root_ / "out-3.wav");
  }
  // A tap on line `line` of the song list (rows of 12 pixels under a 1-pixel border).
  static std::string tapSong(int line) {
    const RECT list = ControlRect(kSongListBox);
    return tapAt(list.left + 30, list.top + 1 + line * 12 + 6);
  }
};

}  // namespace

// However playing starts, the song that starts is followed by the next when it ends, whatever song came
// before it: one that could not be loaded (which stops the player there, as it says), one that is not there
// (said as missing on standard error), one cut short, or the last of the list (followed by the first). Each
// row is a run from the start on the list it names, heard on the script's clock.
TEST_F(PlayingRun, TheNextSongFollowsWhicheverWayPlayingStartsAndWhateverCameBefore) {
  makeSongs();
  ASSERT_FALSE(HasFatalFailure());
  const struct Way {
    const char* what;
    std::vector<std::string> list;  // the playlist the player starts on
    std::string script;             // after the start
    std::vector<int> heard;         // the songs' tones, in turn
  } ways[] = {
      {"a tap on a song after one that cannot be loaded", {"Broken", "Alpha", "Beta"}, tapSong(1), {kAlpha, kBeta}},
      {"a tap on a song after one that is not there", {"Gone", "Alpha", "Beta"}, tapSong(1), {kAlpha, kBeta}},
      {"a tap on a song cut short", {"Cut", "Alpha"}, tapSong(0), {kCut, kAlpha}},
      {"a tap on the last song", {"Alpha", "Beta", "Gamma"}, tapSong(2), {kGamma, kAlpha}},
      {"the right key after a song that cannot be loaded", {"Broken", "Alpha", "Beta"}, "key RIGHT\n", {kAlpha, kBeta}},
      {"the right key after a song that is not there", {"Gone", "Beta", "Gamma"}, "key RIGHT\n", {kBeta, kGamma}},
      {"the left key onto the last song", {"Alpha", "Beta", "Gamma"}, "key LEFT\n", {kGamma, kAlpha}},
      {"the action key on a song cut short", {"Cut", "Beta"}, "key ACTION\n", {kCut, kBeta}},
      {"a playlist chosen in the manager after a song that cannot be loaded",
       {"Broken", "Alpha"},
       "command 32778\nwait 300\n" + pick(pm::kTemplate, pm::kPlaylists, 1, 3) +
           tap(pm::kTemplate, pm::kSelectPlaylist),
       {kGamma, kBeta}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    startOn(way.list);
    int status = 0;
    const std::string out =
        runHeadless(writeScript("way.txt", "wait 300\n" + way.script + "wait 3000\nquit\n"), &status, true);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The song that started, then the one after it by itself (and on as the run goes).
    std::vector<int> heard = tonesIn(root_ / "out-3.wav");
    heard.resize(std::min(heard.size(), way.heard.size()));
    EXPECT_EQ(heard, way.heard) << out;
    if (way.list.front() == "Gone") {
      EXPECT_TRUE(has(out, "miravel: the song \\Music\\Gone.mp3 is missing: no file has its name\n")) << out;
      EXPECT_EQ(orv::testsupport::occurrences(out, "is missing"), 1u) << out;
    }
  }
}

// A song whose file fails a read as it plays (a bad block, a disk pulled out: here its reads from a place a
// second and a half into the song fail with an I/O error) is not taken for a song that ended: the player
// says it cannot be loaded, names the cause on standard error, and does not go on by itself, as after a song
// that cannot be loaded; the right key then plays the next.
TEST_F(PlayingRun, ASongWhoseFileCannotBeReadAsItPlaysIsToldAsOneThatCannotBeLoaded) {
  makeSongs();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path longSong = root_ / "Music" / "Long.mp3";
  ASSERT_TRUE(fx::writeToneMp3(longSong.string(), kAlpha, 60.0));
  startOn({"Long", "Beta", "Gamma"});
  const orv::testsupport::ReadFault fault{longSong.string(), fs::file_size(longSong) * 15 / 600, EIO};
  std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                  "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string(),
                                  "ORV_SCRIPT_CLOCK=manual"};
  for (const std::string& e : orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD)) env.push_back(e);
  for (const std::string& e : orv::testsupport::readFaultEnvironment(fault)) env.push_back(e);
  ProgramRun run(playerLines(writeScript("fault.txt", "wait 300\ntap 60 180\nwait 6000\nkey RIGHT\nwait 1500\nquit\n")),
                 env);
  const int status = run.Wait();
  const std::string out = run.output();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  const std::size_t said = out.find("say: This song can not be loaded: long\n");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_EQ(orv::testsupport::occurrences(out, "can not be loaded"), 1u) << out;
  EXPECT_TRUE(has(out, "miravel: the song \\Music\\Long.mp3 cannot be read: Input/output error\n")) << out;
  // Nothing moved on by itself: the next song was selected only by the key.
  EXPECT_EQ(orv::testsupport::occurrences(out.substr(said), "select: "), 1u) << out;
  EXPECT_TRUE(has(out.substr(said), "select: 1\n")) << out;
  const fs::path played = root_ / "out-3.wav";
  EXPECT_EQ(tonesIn(played), (std::vector<int>{kAlpha, kBeta})) << out;
  EXPECT_NEAR(secondsOf(played, kAlpha), 1.5, 0.4) << "the song played up to its bad place";
}

// Every song plays at the level the slider shows, at every step of the keys: the one playing as the keys
// step, the next that follows it by itself and the one the right key starts. Down three times from the
// middle (126) is 6 of 255, faint and heard; a fourth is silence. Each row is a run on the script's clock:
// a tap plays Alpha, the steps are taken as it plays, Beta follows, the right key starts Gamma.
TEST_F(PlayingRun, EverySongPlaysAtTheLevelTheSliderShowsAtEveryStep) {
  makeSongs();
  ASSERT_FALSE(HasFatalFailure());
  // Songs of two seconds, so that Alpha plays on well after the steps.
  for (const auto& [name, tone] : {std::pair{"Alpha", kAlpha}, {"Beta", kBeta}, {"Gamma", kGamma}})
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(name) + ".mp3")).string(), tone, 2.0));
  const struct Step {
    const char* key;
    int presses;
    int level;  // of 255
  } steps[] = {{"DOWN", 1, 86}, {"DOWN", 2, 46}, {"DOWN", 3, 6}, {"DOWN", 4, 0}, {"UP", 1, 166}, {"UP", 4, 255}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.key) + " x" + std::to_string(step.presses));
    startOn({"Alpha", "Beta", "Gamma"});
    std::string presses;
    for (int i = 0; i < step.presses; ++i) presses += "key " + std::string(step.key) + "\nwait 50\n";
    int status = 0;
    const std::string out = runHeadless(writeScript("steps.txt", "wait 300\ntap 60 180\nwait 200\n" + presses +
                                                                     "wait 4000\nkey RIGHT\nwait 1500\nquit\n"),
                                        &status, true);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(has(out, "select: 1\nselect: 2\n")) << out;
    int rate = 0, channels = 0;
    const std::vector<std::int16_t> samples = samplesOf(root_ / "out-3.wav", rate, channels);
    ASSERT_GT(rate, 0) << out;
    // The file's own level, which its encoding keeps to within a little.
    const double full = 12000 / std::sqrt(2.0), wanted = step.level / 255.0;
    // Alpha plays most of its two seconds after the steps; at silence only its start before them is heard.
    for (int tone : {kAlpha, kBeta, kGamma}) {
      SCOPED_TRACE(tone);
      const double level = toneLevel(samples, rate, channels, tone, full);
      if (step.level > 0) {
        EXPECT_NEAR(level / wanted, 1.0, 0.1) << out;
      } else if (tone != kAlpha) {
        EXPECT_EQ(level, 0) << "silence";
      }
    }
  }
}

// A sound device that goes away while a song plays (SDL2 reports it removed, as for a pulled USB headset;
// here the test's stand-in of SDL2's audio part, in a window on a virtual display) is told once, the song
// pauses where it was and nothing moves on; the device that comes back (once the player has told the loss)
// is used again, so that the action key plays the rest of the song, and the next follows it.
TEST_F(PlayingRun, ASoundDeviceThatGoesAwayPausesTheSongUntilItIsBack) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "needs xvfb-run";
  makeSongs();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), kAlpha, 3.0));
  startOn({"Alpha", "Beta", "Gamma"});
  const fs::path sound = root_ / "device.wav", songs = root_ / "device-22050-2.wav", back = root_ / "back",
                 paused = root_ / "paused.png";
  const std::string script = writeScript("device.txt", "wait 300\ntap 60 180\nwait 8000\nscreenshot " +
                                                           paused.string() + "\nkey ACTION\nwait 5000\nquit\n");
  std::vector<std::string> env = orv::testsupport::WindowEnvironment();
  // The stand-in is preloaded before the sanitizer's runtime, as every preload of the tests is.
  for (std::string& e : env)
    if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":verify_asan_link_order=0";
  env.push_back("ORV_TRACE=1");
  env.push_back("ORV_AUDIO_OUT=");
  env.push_back("ORV_TEST_SOUND_DEVICE=600|" + back.string() + "|" + sound.string());
  std::vector<std::string> player = {"/usr/bin/env", "LD_PRELOAD=" ORV_SOUND_DEVICE_PRELOAD};
  for (const std::string& a : playerLines(script)) player.push_back(a);
  player.push_back("--window");
  ProgramRun run(orv::testsupport::UnderXvfb(player), env);
  const std::string lost = "status: The sound device went away: the song is paused\n";
  // A bound against a hang; the device comes back once the player has told the loss.
  EXPECT_TRUE(run.WaitFor([&] { return has(run.output(), lost); }, 120)) << run.output();
  std::ofstream{back};
  EXPECT_TRUE(endsWithin(run, 120)) << run.output();
  const std::string out = run.output();
  EXPECT_TRUE(has(out, "status 0")) << out;
  EXPECT_EQ(orv::testsupport::occurrences(out, lost), 1u) << out;
  EXPECT_EQ(orv::testsupport::occurrences(out, "wave: the sound device went away"), 1u) << out;
  EXPECT_EQ(orv::testsupport::occurrences(out, "wave: a sound device came back"), 1u) << out;
  const Image shown = readImage(paused);
  ASSERT_GT(shown.height, 160) << out;
  EXPECT_EQ(shown.at(47, 160), shownColour(u"play.bmp")) << "the song is shown paused";
  // The whole of Alpha, in two parts, then Beta by itself (and on).
  std::vector<int> heard = tonesIn(songs);
  heard.resize(std::min<std::size_t>(heard.size(), 2));
  EXPECT_EQ(heard, (std::vector<int>{kAlpha, kBeta})) << out;
  EXPECT_NEAR(secondsOf(songs, kAlpha), 3.0, 0.3) << out;
}
