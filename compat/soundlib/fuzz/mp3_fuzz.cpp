// libFuzzer target for songs as the player opens them: first as a music module (through libxmp), then,
// as no module, as an MP3 stream (its ID3 tags and frames through libmpg123). A module is played and
// mixed for a moment; a stream is played on a channel and mixed until it ends or for a few seconds,
// played again from its start, and closed. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "compat/soundlib/soundlib.h"
#include "testsupport/fuzz_root.h"

namespace {

// Mixes when asked and keeps nothing of it.
class DiscardingSink : public orv::soundlib::OutputSink {
 public:
  bool start(int, int channels, Pull pull) override {
    pull_ = std::move(pull);
    buffer_.resize(static_cast<std::size_t>(channels) * kFrames);
    return true;
  }
  void stop() override { pull_ = nullptr; }
  void pump() {
    if (pull_) pull_(buffer_.data(), kFrames);
  }
  static constexpr std::size_t kFrames = 4096;

 private:
  Pull pull_;
  std::vector<std::int16_t> buffer_;
};

DiscardingSink* sink = nullptr;

void init() {
  orv::soundlib::setOutputFactory([] {
    auto made = std::make_unique<DiscardingSink>();
    sink = made.get();
    return made;
  });
  if (!FSOUND_Init(44100, 4, 0)) std::abort();
}

// Mixes until the channel is free again, at most `frames` frames.
void mix(int channel, std::size_t frames) {
  for (std::size_t done = 0; done < frames && FSOUND_IsPlaying(channel); done += DiscardingSink::kFrames) sink->pump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (init(), true);
  (void)started;
  orv::testsupport::writeFuzzFile("song.mp3", data, size);
  const std::string path = orv::testsupport::fuzzDeviceRoot() + "/song.mp3";
  if (FMUSIC_MODULE* module = FMUSIC_LoadSong(path.c_str())) {
    FMUSIC_SetMasterVolume(module, 128);
    if (!FMUSIC_PlaySong(module)) std::abort();
    for (int i = 0; i < 8 && FMUSIC_IsPlaying(module); ++i) sink->pump();
    if (!FMUSIC_FreeSong(module)) std::abort();
    return 0;
  }
  FSOUND_STREAM* stream = FSOUND_Stream_OpenFile(path.c_str(), 0, 0);
  if (!stream) return 0;
  const int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
  if (channel < 0) std::abort();
  mix(channel, 44100 * 3);
  if (FSOUND_Stream_Play(channel, stream) != channel) std::abort();
  FSOUND_SetVolumeAbsolute(channel, 128);
  mix(channel, 8192);
  if (!FSOUND_Stream_Close(stream)) std::abort();
  return 0;
}
