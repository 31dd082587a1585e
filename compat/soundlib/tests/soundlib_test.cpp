#include "compat/soundlib/soundlib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "compat/base/devpath.h"
#include "compat/soundlib/fixtures.h"
#include "compat/ui/host.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "manual_sink.h"
#include "module_files.h"
#include "testsupport/at_open.h"
#include "testsupport/name_swap.h"

namespace fs = std::filesystem;
namespace fx = orv::soundlib::fixtures;

namespace {

// One tone MP3 and one module for every test of this file, made once.
class SoundLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("soundlib-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    ASSERT_TRUE(fx::writeToneMp3((*dir_ / "tone.mp3").string(), 440.0, 1.0)) << "lame is needed";
    ASSERT_TRUE(fx::writeModule((*dir_ / "tune.mod").string(), 8));
    std::FILE* f = std::fopen((*dir_ / "junk.mp3").string().c_str(), "wb");
    std::fputs("this is not sound", f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    orv::soundlib::setFileOpener([](const std::string& p) {
      return orv::base::openFileAt(AT_FDCWD, (*dir_ / p).string(), O_RDONLY).fd.release();
    });
    orv::soundlib::setOutputFactory([this] {
      auto sink = std::make_unique<orv::soundlib::testing::ManualSink>();
      sink_ = sink.get();
      return sink;
    });
  }
  void TearDown() override {
    FSOUND_Close();
    orv::soundlib::setOutputFactory(nullptr);
    orv::soundlib::setFileOpener(nullptr);
  }
  // Pumps in 50 ms steps until the predicate turns false (or `limit` seconds pass); returns seconds pumped.
  template <typename F>
  double pumpWhile(F playing, double limit) {
    double t = 0;
    while (playing() && t < limit) {
      sink_->pump(1102);
      t += 1102.0 / 22050;
    }
    return t;
  }
  static fs::path* dir_;
  orv::soundlib::testing::ManualSink* sink_ = nullptr;
};
fs::path* SoundLib::dir_ = nullptr;

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace

TEST_F(SoundLib, StreamPlaysToItsEndAtTheMixRateWithItsFrequency) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0x202029, 0);
  ASSERT_NE(s, nullptr);
  int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
  ASSERT_GE(ch, 0);
  EXPECT_TRUE(FSOUND_IsPlaying(ch));
  double seconds = pumpWhile([&] { return FSOUND_IsPlaying(ch); }, 5.0);
  EXPECT_FALSE(FSOUND_IsPlaying(ch));
  EXPECT_NEAR(seconds, 1.0, 0.15);
  const auto& samples = sink_->samples();
  EXPECT_NEAR(fx::estimateFrequency(samples, 2, 22050), 440.0, 5.0);
  EXPECT_GT(rms(samples, 0, samples.size() / 2), 5000.0);
  EXPECT_TRUE(FSOUND_Stream_Close(s));
}

TEST_F(SoundLib, PausedStreamStaysPlayingAndSilentThenResumes) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0, 0);
  int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
  sink_->pump(2205);
  ASSERT_TRUE(FSOUND_SetPaused(ch, true));
  EXPECT_TRUE(FSOUND_GetPaused(ch));
  std::size_t before = sink_->samples().size();
  sink_->pump(22050 * 3);  // longer than the song: a paused stream does not move on
  EXPECT_TRUE(FSOUND_IsPlaying(ch));
  EXPECT_EQ(rms(sink_->samples(), before, sink_->samples().size()), 0.0);
  ASSERT_TRUE(FSOUND_SetPaused(ch, false));
  double rest = pumpWhile([&] { return FSOUND_IsPlaying(ch); }, 5.0);
  EXPECT_NEAR(rest, 0.9, 0.15);
  FSOUND_Stream_Close(s);
}

TEST_F(SoundLib, VolumeScalesTheStream) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0, 0);
  int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
  sink_->pump(4410);
  double full = rms(sink_->samples(), 2000, 8820);
  ASSERT_TRUE(FSOUND_SetVolumeAbsolute(ch, 64));
  sink_->pump(4410);
  double quarter = rms(sink_->samples(), 8820, 17640);
  EXPECT_NEAR(quarter / full, 64.0 / 255.0, 0.03);
  FSOUND_Stream_Close(s);
}

TEST_F(SoundLib, ModulePlaysOnceAndEnds) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  EXPECT_EQ(FMUSIC_LoadSong("tone.mp3"), nullptr);  // a stream is not a module
  FMUSIC_MODULE* m = FMUSIC_LoadSong("tune.mod");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FMUSIC_GetType(m), FMUSIC_TYPE_MOD);
  EXPECT_TRUE(FMUSIC_SetMasterVolume(m, 128));
  EXPECT_TRUE(FMUSIC_SetPanSeperation(m, 0.85f));
  EXPECT_FALSE(FMUSIC_IsPlaying(m));
  ASSERT_TRUE(FMUSIC_PlaySong(m));
  EXPECT_TRUE(FMUSIC_SetPaused(m, true));
  sink_->pump(22050);
  EXPECT_TRUE(FMUSIC_IsPlaying(m));
  EXPECT_EQ(rms(sink_->samples(), 0, sink_->samples().size()), 0.0);
  FMUSIC_SetPaused(m, false);
  double seconds = pumpWhile([&] { return FMUSIC_IsPlaying(m); }, 10.0);
  EXPECT_NEAR(seconds, 8 * 0.12, 0.2);  // eight rows
  EXPECT_GT(rms(sink_->samples(), 44100, 44100 + 22050), 500.0);
  EXPECT_TRUE(FMUSIC_FreeSong(m));
}

// A module's type is that of the format its file is in, whichever tracker saved it: trackers save in each
// other's formats, and the name of the one that saved a file (which the module library reads from its
// header) says nothing of the format. Each plays as a song.
TEST_F(SoundLib, AModulesTypeIsItsFilesFormatWhicheverTrackerSavedIt) {
  namespace mf = orv::soundlib::testing;
  struct Case {
    mf::ModuleFormat format;
    int type;
  };
  const Case cases[] = {{mf::ModuleFormat::kMod, FMUSIC_TYPE_MOD},
                        {mf::ModuleFormat::kS3m, FMUSIC_TYPE_S3M},
                        {mf::ModuleFormat::kXm, FMUSIC_TYPE_XM},
                        {mf::ModuleFormat::kIt, FMUSIC_TYPE_IT}};
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  for (const Case& c : cases)
    for (mf::SavedBy savedBy : {mf::SavedBy::kOwnTracker, mf::SavedBy::kOtherTracker}) {
      const std::string name =
          std::string(savedBy == mf::SavedBy::kOwnTracker ? "own." : "other.") + mf::extensionOf(c.format);
      const std::vector<std::uint8_t> module = mf::makeModule(c.format, savedBy, 8);
      std::ofstream(*dir_ / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
      FMUSIC_MODULE* m = FMUSIC_LoadSong(name.c_str());
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ(FMUSIC_GetType(m), c.type) << name;
      const std::size_t from = sink_->samples().size();
      ASSERT_TRUE(FMUSIC_PlaySong(m));
      EXPECT_NEAR(pumpWhile([&] { return FMUSIC_IsPlaying(m); }, 10.0), 8 * 0.12, 0.2) << name;
      EXPECT_GT(rms(sink_->samples(), from, from + 22050), 500.0) << name;
      EXPECT_TRUE(FMUSIC_FreeSong(m));
    }
}

// A module is read as it is, up to kLargestModule bytes: a packed one is not unpacked (the module library
// unpacks a file given by name whole, into a temporary file, before it looks at it), nor is a larger one
// read. Either is no module; a stream is then tried, as the player does.
TEST_F(SoundLib, APackedOrOversizedModuleIsNoModule) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  std::ifstream in(*dir_ / "tune.mod", std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(module.empty());
  std::ofstream(*dir_ / "packed.mod", std::ios::binary) << orv::soundlib::testing::gzipped(module);
  std::ofstream(*dir_ / "large.mod", std::ios::binary) << module << std::string(kLargestModule, '\0');
  std::ofstream(*dir_ / "fits.mod", std::ios::binary) << module << std::string(kLargestModule - module.size(), '\0');
  struct Case {
    const char* path;
    bool module;
  } cases[] = {{"packed.mod", false}, {"large.mod", false}, {"fits.mod", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FMUSIC_MODULE* m = FMUSIC_LoadSong(c.path);
    EXPECT_EQ(m != nullptr, c.module);
    if (m) {
      EXPECT_EQ(FMUSIC_GetType(m), FMUSIC_TYPE_MOD);
      EXPECT_TRUE(FMUSIC_FreeSong(m));
    } else {
      EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_FILE_FORMAT);
      EXPECT_EQ(FSOUND_Stream_OpenFile(c.path, 0, 0), nullptr);
    }
  }
  for (const char* name : {"packed.mod", "large.mod", "fits.mod"}) fs::remove(*dir_ / name);
}

TEST_F(SoundLib, UnloadableFilesGiveNullAndAnError) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  struct Case {
    const char* path;
    int error;
  } cases[] = {{"missing.mp3", FSOUND_ERR_FILE_NOTFOUND}, {"junk.mp3", FSOUND_ERR_FILE_FORMAT}};
  for (const Case& c : cases) {
    EXPECT_EQ(FMUSIC_LoadSong(c.path), nullptr) << c.path;
    EXPECT_EQ(FSOUND_Stream_OpenFile(c.path, 0, 0), nullptr) << c.path;
    EXPECT_EQ(FSOUND_GetError(), c.error) << c.path;
  }
}

// A song's name changed, the moment before its open, into a link (here to a song that plays) or a named
// pipe: neither is opened (the decoders are handed only a regular file opened without following a link),
// and nothing waits on the pipe (the releaser lets an open that does wait go, so that the test ends
// either way).
TEST_F(SoundLib, ASongThatTurnsIntoALinkOrAPipeAtItsOpenIsRefused) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  const fs::path song = *dir_ / "song.mp3", link = *dir_ / "link", pipe = *dir_ / "pipe";
  fs::copy_file(*dir_ / "tone.mp3", song, fs::copy_options::overwrite_existing);
  fs::remove(link);
  fs::remove(pipe);
  fs::create_symlink(*dir_ / "tone.mp3", link);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  orv::testsupport::PipeReleaser releaser(pipe.string());
  for (const fs::path& spare : {link, pipe}) {
    SCOPED_TRACE(spare.filename().string());
    for (const bool module : {false, true}) {
      {
        orv::testsupport::AtOpen hook(
            {orv::testsupport::AtOpenChange::Kind::Exchange, "song.mp3", song.string(), spare.string(), true});
        if (module) EXPECT_EQ(FMUSIC_LoadSong("song.mp3"), nullptr);
        else EXPECT_EQ(FSOUND_Stream_OpenFile("song.mp3", 0, 0), nullptr);
        EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_FILE_NOTFOUND);
        EXPECT_EQ(hook.times(), 1u);
      }
      ASSERT_EQ(renameat2(AT_FDCWD, song.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
    }
  }
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("song.mp3", 0, 0);
  EXPECT_NE(s, nullptr) << "the song itself opens";
  FSOUND_Stream_Close(s);
}

TEST_F(SoundLib, NullHandlesAndChannelMinusOneDoNothing) {
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, nullptr), -1);
  EXPECT_FALSE(FSOUND_Stream_Close(nullptr));
  EXPECT_FALSE(FSOUND_IsPlaying(-1));
  EXPECT_FALSE(FSOUND_GetPaused(-1));
  EXPECT_FALSE(FSOUND_SetPaused(-1, true));
  EXPECT_FALSE(FSOUND_SetVolumeAbsolute(-1, 100));
  EXPECT_FALSE(FSOUND_IsPlaying(31));  // a channel with nothing on it
  EXPECT_FALSE(FSOUND_IsPlaying(32));  // past the last channel
  EXPECT_FALSE(FMUSIC_PlaySong(nullptr));
  EXPECT_FALSE(FMUSIC_FreeSong(nullptr));
  EXPECT_FALSE(FMUSIC_GetPaused(nullptr));
  EXPECT_FALSE(FMUSIC_SetPaused(nullptr, true));
  EXPECT_EQ(FMUSIC_GetType(nullptr), FMUSIC_TYPE_NONE);
  EXPECT_FALSE(FMUSIC_SetMasterVolume(nullptr, 1));
  EXPECT_FALSE(FMUSIC_SetPanSeperation(nullptr, 0.5f));
  EXPECT_TRUE(sink_->pump(100));
}

class FailingSink : public orv::soundlib::OutputSink {
 public:
  bool start(int, int, Pull) override { return false; }
  void stop() override {}
};

TEST_F(SoundLib, AfterAFailedInitEveryCallFailsQuietlyAndALaterInitWorks) {
  orv::soundlib::setOutputFactory([] { return std::make_unique<FailingSink>(); });
  EXPECT_FALSE(FSOUND_Init(22050, 32, 2));
  EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_INIT);
  EXPECT_EQ(FSOUND_Stream_OpenFile("tone.mp3", 0, 0), nullptr);
  EXPECT_EQ(FMUSIC_LoadSong("tune.mod"), nullptr);
  EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_UNINITIALIZED);
  EXPECT_FALSE(FSOUND_IsPlaying(0));
  FSOUND_Close();
  SetUp();
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0, 0);
  EXPECT_NE(s, nullptr);
  FSOUND_Close();
  EXPECT_FALSE(FSOUND_Stream_Close(s));  // freed with the library
}

TEST_F(SoundLib, DefaultOutputPlaysThroughTheWaveDevice) {
  orv::wave::useMemoryOutput();
  orv::wave::keepMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::RealTime);
  orv::wave::clearMemoryOutput();
  orv::soundlib::setOutputFactory(nullptr);
  ASSERT_TRUE(FSOUND_SetBufferSize(150));
  ASSERT_TRUE(FSOUND_Init(22050, 8, 0));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0, 0);
  int ch = FSOUND_Stream_Play(FSOUND_FREE, s);
  for (int i = 0; i < 250 && FSOUND_IsPlaying(ch); ++i) usleep(20000);  // generous: ends after about 1 s
  EXPECT_FALSE(FSOUND_IsPlaying(ch));
  FSOUND_Close();
  std::vector<BYTE> played;
  WAVEFORMATEX format{};
  for (UINT id = 0; id < waveOutGetNumDevs(); ++id)
    if (!orv::wave::memoryOutput(id).empty()) {
      played = orv::wave::memoryOutput(id);
      format = orv::wave::memoryOutputFormat(id);
    }
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.nChannels, 2);
  std::vector<std::int16_t> samples(played.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(played[2 * i] | (played[2 * i + 1] << 8));
  EXPECT_NEAR(fx::estimateFrequency(samples, 2, 22050), 440.0, 5.0);
  EXPECT_GT(samples.size() / 2, 22050u * 9 / 10);  // the whole second of the song
}

TEST(WaveOutSink, StopWhileABufferIsBeingRefilledLeavesNoneOfItsBuffersInTheDevice) {
  // The platform thread is held inside a refill while the sink stops: the refilled buffer must not go
  // back into the device after the stop's reset (it would outlive the sink there, and the device
  // would not close). The manual clock plays only what the test lets it.
  orv::ui::useManualClock(0);
  orv::wave::useMemoryOutput();
  orv::wave::keepMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::RealTime);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  int pulls = 0;
  auto sink = orv::soundlib::makeWaveOutSink(150);
  ASSERT_TRUE(sink->start(22050, 2, [&](std::int16_t* frames, std::size_t count) {
    std::fill(frames, frames + 2 * count, 0);
    std::unique_lock<std::mutex> lock(m);
    if (++pulls != 4) return;  // the first three fill the queue at the start; the fourth is a refill
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  }));
  // One buffer's time: it comes back and is refilled on the platform thread (the move returns once
  // the sound has followed it, so it needs a thread of its own here).
  std::thread clock([] { orv::ui::advanceClock(60); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return held; });
  }
  std::thread stopper([&] { sink->stop(); });
  // The stop starts while the refill is held; had it not started yet, the refill would simply finish
  // first and the stop would find nothing unusual.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  clock.join();
  sink.reset();
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 22050;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 22050 * 4;
  // The sink's device closed: every output device opens again.
  for (UINT id = 0; id < waveOutGetNumDevs(); ++id) {
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveOutOpen(&out, id, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR) << "device " << id;
    if (out) waveOutClose(out);
  }
  orv::ui::useRealClock();
}

// A tone MP3 that cannot be made says why: an encoder that is not installed is told apart from one that
// failed, so that a caller can do without songs where there is no encoder and report a failure.
TEST_F(SoundLib, AToneMp3ThatCannotBeMadeSaysWhy) {
  std::string why;
  EXPECT_FALSE(fx::writeToneMp3((*dir_ / "no folder" / "tone.mp3").string(), 440.0, 1.0, &why));
  EXPECT_EQ(why, (*dir_ / "no folder" / "tone.mp3.tone.wav").string() + ": No such file or directory");
  EXPECT_FALSE(fx::encodeMp3((*dir_ / "missing.wav").string(), (*dir_ / "missing.mp3").string(), &why));
  EXPECT_EQ(why.rfind("lame could not encode " + (*dir_ / "missing.wav").string(), 0), 0u) << why;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir_->c_str(), 1);
  const bool made = fx::writeToneMp3((*dir_ / "again.mp3").string(), 440.0, 1.0, &why);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(made);
  EXPECT_EQ(why, fx::kNoMp3Encoder);
  EXPECT_FALSE(fs::exists(*dir_ / "again.mp3.tone.wav"));
}

// A tone MP3 made new takes names no one else has: whatever stands at the MP3's name or the WAV's beside
// it (a link to a file of someone's, a link to nothing, a file) makes it fail, the linked file keeps its
// bytes, nothing appears where a link points, and what stood there stays as it was. In a free place it is
// made as usual.
TEST_F(SoundLib, AToneMp3MadeNewGoesOverNothingAndThroughNoLink) {
  const fs::path folder = *dir_ / "new", other = *dir_ / "other.txt", nowhere = *dir_ / "nowhere";
  const std::string bytes = "someone's bytes\n";
  const struct Case {
    const char* name;
    bool atMp3;  // else at the WAV's name
    fs::file_type type;
  } cases[] = {
      {"a link at the MP3's name", true, fs::file_type::symlink},
      {"a link at the WAV's name", false, fs::file_type::symlink},
      {"a file at the MP3's name", true, fs::file_type::regular},
      {"a file at the WAV's name", false, fs::file_type::regular},
  };
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const Case& c : cases) {
    for (const fs::path& target : {other, nowhere}) {
      if (c.type == fs::file_type::regular && target == nowhere) continue;
      SCOPED_TRACE(std::string(c.name) + (target == nowhere ? " to nothing" : ""));
      fs::remove_all(folder);
      fs::create_directories(folder);
      std::ofstream(other) << bytes;
      const fs::path mp3 = folder / "song.mp3", wav = folder / "song.mp3.tone.wav";
      const fs::path at = c.atMp3 ? mp3 : wav;
      if (c.type == fs::file_type::symlink) fs::create_symlink(target, at);
      else std::ofstream(at) << bytes;
      std::string why;
      EXPECT_FALSE(fx::writeToneMp3(mp3.string(), 440.0, 0.5, &why, fx::Create::kNew));
      EXPECT_EQ(why, at.string() + ": File exists");
      EXPECT_EQ(read(other), bytes);
      EXPECT_FALSE(fs::exists(nowhere));
      EXPECT_EQ(fs::symlink_status(at).type(), c.type);
      if (c.type == fs::file_type::regular) {
        EXPECT_EQ(read(at), bytes);
      }
      if (c.atMp3) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(wav))) << "the WAV made is left";
      }
    }
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string why;
  EXPECT_TRUE(fx::writeToneMp3((folder / "song.mp3").string(), 440.0, 0.5, &why, fx::Create::kNew)) << why;
  EXPECT_GT(fs::file_size(folder / "song.mp3"), 1000u);
  EXPECT_FALSE(fs::exists(folder / "song.mp3.tone.wav"));
}

// An encoding asked to stop ends at once, lame with it, however long lame would have taken (here it would
// never end); the reason says it was stopped.
TEST_F(SoundLib, AStoppedEncodingEndsTheEncoderAtOnce) {
  const fs::path bin = *dir_ / "bin", pid = *dir_ / "lame.pid";
  fs::create_directories(bin);
  std::ofstream(bin / "lame") << "#!/bin/sh\necho $$ > '" << pid.string() << "'\nexec sleep 600\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  std::string why;
  // Stopped once the encoder has shown itself.
  const bool made = fx::writeToneMp3((*dir_ / "stopped.mp3").string(), 440.0, 0.5, &why, fx::Create::kReplace,
                                     [&] { return fs::exists(pid) && fs::file_size(pid) > 0; });
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(made);
  EXPECT_EQ(why, fx::kEncodingStopped);
  long encoder = 0;
  std::ifstream(pid) >> encoder;
  ASSERT_GT(encoder, 0);
  EXPECT_NE(kill(static_cast<pid_t>(encoder), 0), 0) << "lame runs on";
  EXPECT_FALSE(fs::exists(*dir_ / "stopped.mp3.tone.wav"));
}
