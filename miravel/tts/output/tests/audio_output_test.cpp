// The output destination over the built-in device types: choosing the type by number or extension,
// configuring, opening and writing, and the type registry.
#include "miravel/tts/output/audio_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compat/base/devpath.h"
#include "device_fixture.h"
#include "miravel/tts/output/audio_registry.h"
#include "miravel/tts/output/file_device.h"
#include "miravel/tts/output/sound_device.h"
#include "testsupport/at_open.h"
#include "testsupport/name_swap.h"
#include "testsupport/temp_root.h"

namespace {

namespace tts = miravel::tts;
using namespace tts;
using tts::test::expectedOf;
using tts::test::ramp;

class AudioOutput : public tts::test::HeadlessAudio {
 protected:
  void SetUp() override {
    HeadlessAudio::SetUp();
    root_ = std::make_unique<orv::testsupport::TempFolder>("tts-output");
    orv::base::setDeviceRoot(root_->path());
  }
  std::unique_ptr<orv::testsupport::TempFolder> root_;
};

TEST_F(AudioOutput, TheBuiltInTypesComeFirstWithoutBeingRegisteredByAnyone) {
  ASSERT_GE(audioDeviceCount(), 2);
  EXPECT_EQ(audioDeviceFirst(), &kSoundDeviceType);
  EXPECT_EQ(audioDeviceFind("DEV"), &kSoundDeviceType);
  EXPECT_EQ(audioDeviceFind("pcm"), &kFileDeviceType);
  const int count = audioDeviceCount();
  EXPECT_EQ(audioDeviceRegisterBuiltins(), 1);
  EXPECT_EQ(audioDeviceCount(), count) << "registered once per process";
}

TEST_F(AudioOutput, TheNameSelectsTheTypeByNumberOrByExtension) {
  struct Case {
    const char* name;
    const AudioDeviceDesc* type;
    int accepted;
    const char* recorded;  // the file name kept, null for none
    std::uint32_t number;
  };
  const Case cases[] = {
      {"0", &kSoundDeviceType, 1, nullptr, 0},
      {"12", &kSoundDeviceType, 0, nullptr, 12},  // the sound device takes device 0 only
      {"", &kSoundDeviceType, 1, nullptr, 0},
      {nullptr, &kSoundDeviceType, 1, nullptr, 0},
      {"x.PCM", &kFileDeviceType, 1, "x.PCM", 0},
      {"a.b.pcm", &kFileDeviceType, 1, "a.b.pcm", 0},
      {"a.pcm.b", &kSoundDeviceType, 1, "a.pcm.b", 0},  // only the text after the last dot counts
      {"x.", &kSoundDeviceType, 1, "x.", 0},            // an empty extension falls back to the first type
      {"speech.wav", &kSoundDeviceType, 1, "speech.wav", 0},
      {"speech", &kSoundDeviceType, 1, "speech", 0},
  };
  for (const Case& c : cases) {
    const char* shown = c.name ? c.name : "(none)";
    tts::AudioOutput o;
    std::uint32_t r = 0, b = 0, f = 0;
    EXPECT_EQ(o.configure(c.name, &r, &b, &f, 10, 2200, 0, 2200), c.accepted) << shown;
    EXPECT_EQ(o.type, c.type) << shown;
    if (c.recorded) EXPECT_STREQ(o.fileName, c.recorded) << shown;
    else EXPECT_EQ(o.fileName, nullptr) << shown;
    EXPECT_EQ(o.deviceNumber, c.number) << shown;
  }
}

TEST_F(AudioOutput, ConfigureHandsBackTheSettledFormatAndChangesNothingWhileOpen) {
  ASSERT_EQ(configure("speech.pcm"), 1);
  EXPECT_EQ(rate, 11025u);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(configure("other.pcm", 10, 2200, 0, 2200, 22050), 0);
  EXPECT_STREQ(out.fileName, "speech.pcm") << "a refused name is not recorded";
  ASSERT_EQ(configure("speech.pcm"), 1);
  ASSERT_EQ(out.open(), 1);
  EXPECT_EQ(out.status(), tts::AudioOutput::kOpenUpdate);
  EXPECT_EQ(out.open(), 0);
  EXPECT_EQ(configure("0"), 0);
  EXPECT_EQ(out.type, &kFileDeviceType);
  EXPECT_STREQ(out.fileName, "speech.pcm");
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(out.close(), 1) << "closing a closed output";
}

TEST_F(AudioOutput, WriteOpensAClosedOutputAndAnUnconfiguredOneTakesNothing) {
  ASSERT_EQ(configure("speech.pcm"), 1);
  ASSERT_EQ(write(ramp(1, 3)), 1);
  EXPECT_EQ(out.status(), tts::AudioOutput::kOpenUpdate);
  ASSERT_EQ(write(ramp(4, 3)), 1);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(root_->path()) / "speech.pcm"), 12u);
  tts::AudioOutput unconfigured;
  std::uint32_t one = 1;
  EXPECT_EQ(unconfigured.write(&one, 1), 0);
  EXPECT_EQ(unconfigured.open(), 0);
}

TEST_F(AudioOutput, AFileNameThatLeavesTheDeviceRootIsRefused) {
  ASSERT_EQ(configure("\\..\\..\\escape.pcm"), 1);
  EXPECT_EQ(out.open(), 0);
  EXPECT_EQ(out.status(), tts::AudioOutput::kClosed);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_->path()).parent_path() / "escape.pcm"));
}

// The output file's name changed, the moment before its open, into a link to a file outside the root or
// into a named pipe: the open is refused, nothing is written through the link (the file outside keeps
// its bytes) and nothing waits on the pipe (the releaser lets an open that does wait go, so that the
// test ends either way).
TEST_F(AudioOutput, AFileThatTurnsIntoALinkOrAPipeAtItsOpenIsRefused) {
  orv::testsupport::TempFolder outside;
  const std::string root = root_->path(), victim = outside.path() + "/victim", pipe = outside.path() + "/pipe";
  std::ofstream(victim) << "victim";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(symlink(victim.c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(link(pipe.c_str(), (root + "/pipe").c_str()), 0);
  orv::testsupport::PipeReleaser releaser(pipe);
  std::ofstream(root + "/speech.pcm") << "";
  for (const char* spare : {"link", "pipe"}) {
    SCOPED_TRACE(spare);
    ASSERT_EQ(configure("speech.pcm"), 1);
    const std::string a = root + "/speech.pcm", b = root + "/" + spare;
    {
      orv::testsupport::AtOpen hook({orv::testsupport::AtOpenChange::Kind::Exchange, "speech.pcm", a, b, true});
      EXPECT_EQ(out.open(), 0);
      EXPECT_EQ(hook.times(), 1u);
    }
    EXPECT_EQ(out.status(), tts::AudioOutput::kClosed);
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
}

TEST_F(AudioOutput, TheDefaultRequestOpensTheSoundDevice) {
  AudioDeviceRegistry registry;
  AudioDeviceEntry* e = nullptr;
  AudioFormat request = {0, 0, 0, "", 10, 2200, 0, 2200};
  ASSERT_EQ(registry.open(&request, &e), 0);
  EXPECT_STREQ(e->format.deviceName, "0") << "an empty name is sound device 0";
  EXPECT_EQ(e->thread->output().type, &kSoundDeviceType);
  registry.release(e);
  ASSERT_EQ(registry.open(nullptr, &e), 0);
  EXPECT_EQ(e->thread->output().type, &kSoundDeviceType);
  EXPECT_EQ(e->format.bufferCount, 10u);
  EXPECT_EQ(e->format.bufferSize, 2200u);
  // Played through its audio thread, a block arrives as it was written.
  AudioThread& t = *e->thread;
  ASSERT_EQ(t.openOutput(), 1);
  const std::vector<std::uint32_t> tone = ramp(1, 3000);
  ASSERT_EQ(t.write(tone.data(), 3000), 1);
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(t.close(), 1);
  EXPECT_EQ(played(), expectedOf(tone));
  registry.release(e);
}

}  // namespace
