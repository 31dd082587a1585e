// Levels, voiced sound and stretches of sound in recorded speech.
#include "testsupport/speech_spans.h"

#include <algorithm>
#include <cmath>

namespace orv::testsupport {

// RMS level of the samples in [from, to) relative to full scale 32768: a constant 16384 gives 0.5,
// about -6 dB. An empty range and near silence both give the floor of -120, so no logarithm of
// zero is taken.
double levelDb(const Samples& s, std::size_t from, std::size_t to) {
  to = std::min(to, s.size());
  if (from >= to) return -120;
  double energy = 0;
  for (std::size_t i = from; i < to; ++i) energy += static_cast<double>(s[i]) * s[i];
  const double rms = std::sqrt(energy / static_cast<double>(to - from)) / 32768.0;
  return rms > 1e-6 ? 20 * std::log10(rms) : -120;
}

double loudestDb(const Samples& s, std::size_t from, std::size_t to, int rate, int windowMs) {
  to = std::min(to, s.size());
  const std::size_t window = std::max<std::size_t>(1, samplesOf(windowMs, rate));
  double loudest = -120;
  // Windows overlap by half, so a short burst split by one window's edge falls more fully into the
  // next. The step is at least 1, or a one-sample window would never advance.
  for (std::size_t at = from; at < to; at += std::max<std::size_t>(1, window / 2))
    loudest = std::max(loudest, levelDb(s, at, std::min(at + window, to)));
  return loudest;
}

namespace {

// The strongest normalised autocorrelation of the window at a lag within [shortest, longest].
double periodicity(const Samples& s, std::size_t at, std::size_t length, std::size_t shortest, std::size_t longest) {
  double best = 0;
  for (std::size_t lag = shortest; lag <= longest && lag < length; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = at; i + lag < at + length; ++i) {
      const double x = s[i], y = s[i + lag];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // A side with no energy is skipped, as it would divide by zero.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

}  // namespace

// Voiced means loud enough and repeating at a pitch of 60 to 400 Hz: at 16000 Hz, lags of 40 to
// 266 samples. Only whole 40 ms windows are tried, so a shorter range gives false.
bool hasVoicedSound(const Samples& s, std::size_t from, std::size_t to, int rate, double minDb) {
  to = std::min(to, s.size());
  const std::size_t window = samplesOf(40, rate), hop = samplesOf(20, rate);
  const std::size_t shortest = static_cast<std::size_t>(rate / 400), longest = static_cast<std::size_t>(rate / 60);
  for (std::size_t at = from; at + window <= to; at += hop)
    if (levelDb(s, at, at + window) >= minDb && periodicity(s, at, window, shortest, longest) >= 0.5) return true;
  return false;
}

std::vector<SoundSpan> soundSpans(const Samples& s, int rate, double minDb, int joinMs) {
  const std::size_t window = std::max<std::size_t>(1, samplesOf(10, rate)), join = samplesOf(joinMs, rate);
  std::vector<SoundSpan> spans;
  for (std::size_t at = 0; at < s.size(); at += window) {
    const std::size_t end = std::min(at + window, s.size());
    if (levelDb(s, at, end) < minDb) continue;
    // The gap runs from the end of the last loud window to the start of this one, and a gap equal
    // to `join` starts a new span.
    if (!spans.empty() && at - spans.back().to < join) spans.back().to = end;
    else spans.push_back({at, end});
  }
  return spans;
}

std::vector<std::size_t> occurrences(const Samples& whole, const Samples& part) {
  std::vector<std::size_t> at;
  // An empty part would match without moving the search on, and the loop would never end.
  if (part.empty()) return at;
  // The search resumes behind each match, so overlapping ones are not found: "aa" in "aaaa" gives
  // 0 and 2.
  for (auto it = whole.begin(); (it = std::search(it, whole.end(), part.begin(), part.end())) != whole.end();
       it += static_cast<std::ptrdiff_t>(part.size()))
    at.push_back(static_cast<std::size_t>(it - whole.begin()));
  return at;
}

}  // namespace orv::testsupport
