// The sound library tests' sink, mixed when a test pumps it.
#include "manual_sink.h"

namespace orv::soundlib::testing {

bool ManualSink::start(int rate, int channels, Pull pull) {
  pull_ = std::move(pull);
  rate_ = rate;
  channels_ = channels;
  return true;
}

void ManualSink::stop() { pull_ = nullptr; }

bool ManualSink::pump(std::size_t frames) {
  if (!pull_) return false;
  std::size_t at = samples_.size();
  samples_.resize(at + frames * channels_);
  pull_(samples_.data() + at, frames);
  return true;
}

}  // namespace orv::soundlib::testing
