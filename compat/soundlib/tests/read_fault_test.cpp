// A song's file that fails a read (a bad block, a disk pulled out), as the sound library reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "compat/base/devpath.h"
#include "compat/soundlib/fixtures.h"
#include "compat/soundlib/soundlib.h"
#include "manual_sink.h"
#include "testsupport/read_fault.h"

namespace {

namespace fs = std::filesystem;
namespace fx = orv::soundlib::fixtures;

class SoundLibReads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("soundlib-reads-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    ASSERT_TRUE(fx::writeToneMp3((dir_ / "tone.mp3").string(), 440.0, 1.0)) << "lame is needed";
    ASSERT_TRUE(fx::writeModule((dir_ / "tune.mod").string(), 8));
    orv::soundlib::setFileOpener([this](const std::string& p) {
      return orv::base::openFileAt(AT_FDCWD, (dir_ / p).string(), O_RDONLY).fd.release();
    });
    orv::soundlib::setOutputFactory([this] {
      auto sink = std::make_unique<orv::soundlib::testing::ManualSink>();
      sink_ = sink.get();
      return sink;
    });
    ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  }
  void TearDown() override {
    FSOUND_Close();
    orv::soundlib::setOutputFactory(nullptr);
    orv::soundlib::setFileOpener(nullptr);
    fs::remove_all(dir_);
  }
  // Plays the stream to its end (at most five seconds); the seconds it played.
  double playToEnd(FSOUND_STREAM* stream) {
    const int ch = FSOUND_Stream_Play(FSOUND_FREE, stream);
    double t = 0;
    while (FSOUND_IsPlaying(ch) && t < 5.0) {
      sink_->pump(1102);
      t += 1102.0 / 22050;
    }
    return t;
  }
  fs::path dir_;
  orv::soundlib::testing::ManualSink* sink_ = nullptr;
};

}  // namespace

// A stream whose reads fail half way ends there with the read's error kept, never as a song that ended; one
// that fails at once is no file of another kind (FSOUND_ERR_FILE_READ, the error kept), nor is a module
// that fails as it is read. A song that plays to its end keeps none.
TEST_F(SoundLibReads, AFileThatFailsAReadIsToldAsOneThatCannotBeRead) {
  const fs::path tone = dir_ / "tone.mp3";
  {
    orv::testsupport::ArmedReadFault fault({tone.string(), fs::file_size(tone) / 2, EIO});
    FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0x202029, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(playToEnd(s), 0.5, 0.15);
    EXPECT_EQ(orv::soundlib::readFailure(s), EIO);
    EXPECT_TRUE(FSOUND_Stream_Close(s));
  }
  {
    orv::testsupport::ArmedReadFault fault({tone.string(), 0, EIO});
    EXPECT_EQ(FSOUND_Stream_OpenFile("tone.mp3", 0x202029, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_FILE_READ);
    EXPECT_EQ(orv::soundlib::readFailure(nullptr), EIO);
  }
  {
    orv::testsupport::ArmedReadFault fault({(dir_ / "tune.mod").string(), 600, EIO});
    EXPECT_EQ(FMUSIC_LoadSong("tune.mod"), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FSOUND_ERR_FILE_READ);
    EXPECT_EQ(orv::soundlib::readFailure(nullptr), EIO);
  }
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("tone.mp3", 0x202029, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(orv::soundlib::readFailure(nullptr), 0);
  EXPECT_NEAR(playToEnd(s), 1.0, 0.15);
  EXPECT_EQ(orv::soundlib::readFailure(s), 0);
  EXPECT_TRUE(FSOUND_Stream_Close(s));
}
