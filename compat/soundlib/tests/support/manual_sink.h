// A sink for the sound library's tests: it mixes only when the test asks, and keeps what it mixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compat/soundlib/soundlib.h"

namespace orv::soundlib::testing {

class ManualSink : public OutputSink {
 public:
  bool start(int rate, int channels, Pull pull) override;
  void stop() override;
  // Mixes `frames` frames and appends them to samples(). False when not started.
  bool pump(std::size_t frames);
  const std::vector<std::int16_t>& samples() const { return samples_; }
  int rate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  Pull pull_;
  int rate_ = 0;
  int channels_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace orv::soundlib::testing
