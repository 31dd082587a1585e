// Files past the player's bounds, as a user (or whoever else writes into the device) may leave them: the
// search of the device's folders, skin pictures, songs and a microphone's recording. Each is passed over,
// cut or refused with a word, and costs no more than the bound allows.
#include <fcntl.h>
#include <unistd.h>

#include "module_files.h"
#include "user_run.h"

namespace {

// A 1-bit BMP of `width` x `height` pixels: a few megabytes of file for a picture of many more pixels.
std::string onebitBmp(int width, int height) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  const std::size_t data = stride * static_cast<std::size_t>(height);
  std::string b = "BM";
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(static_cast<std::uint32_t>(62 + data), 4);
  le(0, 4);
  le(62, 4);
  le(40, 4);
  le(static_cast<std::uint32_t>(width), 4);
  le(static_cast<std::uint32_t>(height), 4);
  le(1, 2);
  le(1, 2);
  le(0, 4);
  le(static_cast<std::uint32_t>(data), 4);
  le(2835, 4);
  le(2835, 4);
  le(2, 4);
  le(0, 4);
  b += std::string("\0\0\0\0\xff\xff\xff\0", 8);
  return b + std::string(data, '\x55');
}

// The samples of the song the player wrote for device 3, where they were written.
std::size_t playedSamples(const fs::path& wav) {
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  return fx::readWav(wav.string(), samples, rate, channels) ? samples.size() : 0;
}

}  // namespace

// A folder more than 64 folders below the root is passed over by the search for songs and playlists, with
// a word on standard error; the songs above it are listed.
TEST_F(UserRun, TheSearchOfTheDevicePassesOverFoldersTooDeep) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string deep = "Deep";
  for (int level = 0; level < 70; ++level) deep += "/d" + std::to_string(level);
  fs::create_directories(root_ / deep);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Deep" / "Shallow.mp3").string(), 440, 1.0)) << "lame is needed";
  touch(deep + "/Bottom.mp3", "x");
  touch(deep + "/Bottom.asx", "<ref href=\"\\Music\\Alpha.mp3\">");
  const std::string out = runHeadless(writeScript("deep.txt", "wait 300\nquit\n"));
  EXPECT_TRUE(has(out, "list: Shallow.mp3|Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
  EXPECT_TRUE(has(out, "miravel: the search of the device passes over folders more than 64 deep: \\Deep\\d0\\d1\\"))
      << out;
  EXPECT_EQ(out.find("passes over folders"), out.rfind("passes over folders")) << "told once\n" << out;
  EXPECT_FALSE(has(out, "bottom")) << out;
}

// A folder of more entries than a listing holds (200,000 files that are no songs, then a folder of songs
// whose name comes after them): the search does not reach that folder, and standard error says which
// folder's folders it passed over, once however often the device is searched; the other songs are listed.
TEST_F(UserRun, TheSearchOfTheDeviceSaysWhatAFolderPastItsListingHides) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  fs::create_directories(root_ / "Big" / "zz Late");
  touch("Big/zz Late/Late.mp3", "x");
  const int folder = ::open((root_ / "Big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 200000; ++i) {
    const std::string name = "note" + std::to_string(100000 + i) + ".txt";
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  ::close(folder);
  const std::string out = runHeadless(writeScript("big.txt", "wait 300\nquit\n"), nullptr, false, true);
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out.substr(0, 4000);
  const std::string told =
      "miravel: the search of the device passes over the folders of \\Big\\ past the first 200,000 of its "
      "entries by name\n";
  EXPECT_TRUE(has(out, told)) << out.substr(0, 4000);
  EXPECT_EQ(out.find(told), out.rfind(told)) << "told once\n" << out.substr(0, 4000);
}

// A device of more than 100,000 songs: the first 100,000 the search finds are listed, and standard error
// says so.
TEST_F(UserRun, TheSearchOfTheDeviceListsAtMost100000Songs) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // A thousand folders of a hundred songs each, of a hundred names (each name is made speakable once).
  for (int folder = 0; folder < 1000; ++folder) {
    const fs::path dir = root_ / "Many" / ("F" + std::to_string(1000 + folder));
    fs::create_directories(dir);
    for (int song = 0; song < 100; ++song) std::ofstream(dir / ("S" + std::to_string(100 + song) + ".mp3"));
  }
  const std::string out = runHeadless(writeScript("many.txt", "wait 300\nquit\n"), nullptr, false, true);
  EXPECT_TRUE(has(out,
                  "miravel: the search of the device for *.mp3 takes the first 100,000 it finds and passes over "
                  "the rest\n"))
      << out.substr(0, 2000);
  const std::size_t list = out.find("list: ");
  ASSERT_NE(list, std::string::npos);
  const std::string line = out.substr(list, out.find('\n', list) - list);
  EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 99999);
  EXPECT_FALSE(has(line, "Alpha.mp3")) << "the songs of Music come after Many's";
}

// A skin picture larger than 1024 pixels a side (a 1-bit picture of 6000 x 6000 is a file of 4.5 MB and
// 144 MB of pixels), or a picture file larger than 8 MB, is left out as a damaged one is, told once on
// standard error; the player draws the rest at every paint without holding the large picture's pixels.
TEST_F(UserRun, ASkinPictureLargerThanItsBoundIsLeftOutWithAWord) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script =
      writeScript("paint.txt", "wait 300\ntap 60 180\nwait 200\ntap 60 180\nwait 200\nscreenshot " +
                                   (root_ / "shot.png").string() + "\nwait 86400000\n");
  auto shot = [&](const std::string&) { return fs::exists(root_ / "shot.png"); };
  const Peak plain = peakOf(script, shot);
  fs::remove(root_ / "shot.png");
  const fs::path skin = root_ / "Program Files" / "Miravel";
  std::ofstream(skin / "side1.bmp", std::ios::binary) << onebitBmp(6000, 6000);
  {
    std::ifstream in(skin / "side2.bmp", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(skin / "side2.bmp", std::ios::binary) << picture << std::string(8u << 20, '\0');
  }
  const Peak large = peakOf(script, shot);
  EXPECT_TRUE(has(large.output, "miravel: the skin picture " + (skin / "side1.bmp").string() +
                                    " is damaged (BMP is larger than allowed); the player is drawn without it\n"))
      << large.output;
  EXPECT_TRUE(has(large.output, "miravel: the skin picture " + (skin / "side2.bmp").string() +
                                    " is damaged (the file is larger than 8 MB, more than a picture of 1024 x 1024 "
                                    "pixels needs); the player is drawn without it\n"))
      << large.output;
  EXPECT_EQ(large.output.find("side1.bmp is damaged"), large.output.rfind("side1.bmp is damaged")) << "told once";
  EXPECT_LT(large.kilobytes - plain.kilobytes, 48 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB with and without: " << large.kilobytes << ", " << plain.kilobytes;
}

// A skin picture within 1024 pixels a side whose file is within its 8 MB, though longer than a bitmap of
// those pixels needs (its pixels placed 5 MB into the file), is drawn as the same picture is without the gap.
TEST_F(UserRun, ASkinPictureWithinItsBoundsIsDrawnWhateverItsFileHolds) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // On the script's clock, so that the song the taps play has played as far in both runs when it is shown.
  const std::string script =
      writeScript("shot.txt", "wait 300\ntap 60 180\nwait 200\ntap 60 180\nwait 200\nscreenshot " +
                                  (root_ / "shot.png").string() + "\nwait 100\nquit\n");
  std::string out = runHeadless(script, nullptr, true);
  const Image plain = readImage(root_ / "shot.png");
  const fs::path side = root_ / "Program Files" / "Miravel" / "side2.bmp";
  std::string picture;
  {
    std::ifstream in(side, std::ios::binary);
    picture.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(picture.size(), 54u);
  const std::uint32_t offset = (picture[10] & 0xFF) | (picture[11] & 0xFF) << 8 | (picture[12] & 0xFF) << 16;
  const std::size_t gap = 5u << 20;
  picture.insert(offset, gap, '\0');
  for (int i = 0; i < 4; ++i) {
    picture[2 + i] = static_cast<char>((picture.size() >> (8 * i)) & 0xFF);
    picture[10 + i] = static_cast<char>(((offset + gap) >> (8 * i)) & 0xFF);
  }
  ASSERT_LT(picture.size(), 8u << 20);
  std::ofstream(side, std::ios::binary) << picture;
  fs::remove(root_ / "shot.png");
  out = runHeadless(script, nullptr, true);
  EXPECT_FALSE(has(out, "side2.bmp is damaged")) << out;
  const Image shown = readImage(root_ / "shot.png");
  EXPECT_TRUE(shown.sameIn(plain, RECT{0, 0, 240, 320}));
}

// A song that is a packed (compressed) file is not unpacked: the module library, given it by name, would
// unpack it whole into a temporary file (a gigabyte for a song of a megabyte) and play it. It is said as a
// song that cannot be loaded, and nothing is written: under a limit of 16 MiB on the files the player may
// write, it runs on.
TEST_F(UserRun, APackedSongIsNotUnpacked) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::uint8_t> module = fx::makeModule(8);
  const std::string packed =
      orv::soundlib::testing::gzipped(std::string(module.begin(), module.end()) + std::string(64u << 20, '\0'));
  ASSERT_FALSE(packed.empty());
  ASSERT_LT(packed.size(), 1u << 20);
  std::ofstream(root_ / "Packed.mp3", std::ios::binary) << packed;
  fs::create_directories(root_ / "tmp");
  std::vector<std::string> player = playerLines(writeScript("packed.txt", "wait 300\ntap 60 180\nwait 500\nquit\n"));
  player.insert(player.begin(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(16u << 20)});
  ProgramRun run(player, {"ORV_TRACE=1", "ORV_HEADLESS=1",
                          "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT=", "TMPDIR=" + (root_ / "tmp").string()});
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.output();
  EXPECT_TRUE(has(run.output(), "say: This song can not be loaded: packed\n")) << run.output();
}

// A song whose tag holds 40 MB of text plays, and its tag is passed over unread: the player holds no more
// memory for it than for the song without the tag.
TEST_F(UserRun, ASongsTagIsPassedOverUnread) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Tone.mp3").string(), 440, 2.0));
  std::string song;
  {
    std::ifstream in(root_ / "Tone.mp3", std::ios::binary);
    song.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string script = writeScript(
      "play.txt", "wait 300\ntap 60 180\nwait 1000\nscreenshot " + (root_ / "shot.png").string() + "\nwait 86400000\n");
  auto played = [&](const std::string&) { return fs::exists(root_ / "shot.png"); };
  const std::vector<std::string> out = {"ORV_AUDIO_OUT=" + (root_ / "out.wav").string()};
  const Peak plain = peakOf(script, played, out);
  fs::remove(root_ / "shot.png");
  std::ofstream(root_ / "Tone.mp3", std::ios::binary) << orv::soundlib::testing::id3v2Tag(40u << 20) << song;
  const Peak tagged = peakOf(script, played, out);
  EXPECT_FALSE(has(tagged.output, "This song can not be loaded")) << tagged.output;
  EXPECT_TRUE(has(tagged.output, "list: Tone.mp3|")) << tagged.output;
  EXPECT_GT(playedSamples(root_ / "out-3.wav"), 22050u) << "the song was heard";
  EXPECT_LT(tagged.kilobytes - plain.kilobytes, 16 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB with and without the tag: " << tagged.kilobytes << ", " << plain.kilobytes;
}

// A microphone's recording of more than ten minutes (four hours at 1000 Hz: 29 MB, which the microphone
// would hear at the recognizer's 11025 Hz as 320 MB) is refused with why: a script's "mic" line ends the
// script as a file that is no sound does, and ORV_AUDIO_IN leaves the microphone hearing a quiet room.
TEST_F(UserRun, AMicrophoneRecordingLongerThanTenMinutesIsRefused) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path wav = root_ / "long.wav";
  ASSERT_TRUE(fx::writeToneWav(wav.string(), 300, 4 * 3600, 1000));
  const std::string says =
      wav.string() + ": the sound lasts 14400 seconds, longer than a microphone hears (10 minutes)";
  int status = 0;
  const std::string script = writeScript("mic.txt", "wait 300\nkey APP1 down\nwait 300\nmic " + wav.string() +
                                                        "\nwait 500\nkey APP1 up\nwait 500\nquit\n");
  std::string out = runHeadless(script, &status);
  EXPECT_TRUE(has(out, "script error: " + (root_ / "mic.txt").string() + ":4: " + says + "\n")) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;

  ProgramRun run(
      playerLines(writeScript("quiet.txt", "wait 300\nkey APP1 down\nwait 500\nkey APP1 up\nwait 500\nquit\n")),
      {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT=", "ORV_AUDIO_IN=" + wav.string()});
  status = run.Wait();
  EXPECT_TRUE(has(run.output(), "wave: microphone: " + says + "; recording silence\n")) << run.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
