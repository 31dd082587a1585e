// Synthesis driven by chart tokens: a frame source over the chart for the shared frame loop.
#include "miravel/tts/klatt/stream_synth.h"

#include <algorithm>
#include <limits>

using miravel::tts::asSync;
using miravel::tts::asToken;
using miravel::tts::ChartNode;
using miravel::tts::MarkCell;
using miravel::tts::RuleRuntime;
using miravel::tts::SyncNode;
using miravel::tts::TokenNode;

namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool isTimeStream(const RuleRuntime& rt, int s) { return s >= 0 && s < rt.streams() && rt.stream(s).timeStream; }

// The token after node in stream s, or null for an empty stretch.
const TokenNode* tokenAfter(const SyncNode* node, int s) {
  const ChartNode* link = node->fwd[s];
  return link && !link->isSync ? static_cast<const TokenNode*>(link) : nullptr;
}

std::int32_t keyOf(const RuleRuntime& rt, const TokenNode* token) {
  return miravel::tts::fieldGet(rt.stream(token->stream), 0, token->record);
}

// The next boundary of s after node (null past the chart end).
SyncNode* nextBoundary(SyncNode* node, int s) {
  ChartNode* link = node->fwd[s];
  if (!link) return nullptr;
  return link->isSync ? asSync(link) : asToken(link)->end;
}

// Walks s forward from `from` to `to`, adding the keys passed. False when `to` is not met before the chart end.
bool sumKeys(const RuleRuntime& rt, SyncNode* from, const SyncNode* to, int s, std::int64_t& sum) {
  sum = 0;
  for (SyncNode* n = from; n != to; n = nextBoundary(n, s)) {
    if (!n) return false;
    if (const TokenNode* t = tokenAfter(n, s)) sum += keyOf(rt, t);
  }
  return true;
}

// A live node of time stream s named by the mark, or null.
SyncNode* timeNode(const RuleRuntime& rt, const MarkCell& m, int s) {
  SyncNode* n = miravel::tts::markNode(rt, m);
  return n && n->takesPart(s) ? n : nullptr;
}

// Times (ms from the chart start) of two positions of time stream s, the second not before the first.
bool spanTimes(const RuleRuntime& rt, SyncNode* a, SyncNode* b, int s, std::int64_t& ta, std::int64_t& tb) {
  std::int64_t length = 0;
  if (!sumKeys(rt, rt.work->chartStart, a, s, ta) || !sumKeys(rt, a, b, s, length)) return false;
  tb = ta + length;
  return true;
}

// Reads the mapped parameters from the chart: walks the time stream from the chart start as the frames advance,
// keeping the token in force of every stream at the boundary reached. It never steps onto the end position, so
// the span's last values hold beyond it.
class StreamSource final : public KlattFrameSource {
 public:
  StreamSource(const RuleRuntime& rt, const std::int32_t* map, SyncNode* endNode, std::int64_t endTime)
      : rt_(rt), timeStream_(map[KLATT_STREAM_MAP_TIME]), endNode_(endNode), endTime_(endTime) {
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
      const std::int32_t s = map[1 + i];
      stream_[i] = s >= 0 && s < rt.streams() ? s : -1;
    }
  }

  std::int32_t dataEnd(std::int32_t limit) override { return clamp32(std::min<std::int64_t>(limit, endTime_)); }

  bool begin(std::int32_t start, std::int32_t end, bool) override {
    rangeStart_ = start;
    rangeEnd_ = end;
    std::fill(std::begin(inForce_), std::end(inForce_), nullptr);
    node_ = rt_.work->chartStart;
    nodeTime_ = 0;
    if (node_ != endNode_) enter();
    return true;
  }

  bool fill(std::int32_t t, KlattFrame& frame) override {
    if (t < rangeStart_ || t >= rangeEnd_) return false;
    while (node_ != endNode_ && t >= nextTime_) {
      SyncNode* next = nextBoundary(node_, timeStream_);
      if (next == endNode_) break;
      nodeTime_ = nextTime_;
      node_ = next;
      enter();
    }
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
      if (stream_[i] < 0) continue;
      const TokenNode* token = inForce_[stream_[i]];
      frame.p[i] = token ? keyOf(rt_, token) : 0;
    }
    return true;
  }

 private:
  // The walk has reached node_: the streams it bounds change their token in force.
  void enter() {
    for (int s = 0; s < rt_.streams(); ++s)
      if (node_->takesPart(s)) inForce_[s] = tokenAfter(node_, s);
    const TokenNode* time = tokenAfter(node_, timeStream_);
    nextTime_ = nodeTime_ + (time ? keyOf(rt_, time) : 0);
  }

  const RuleRuntime& rt_;
  int timeStream_;
  SyncNode* endNode_;
  std::int64_t endTime_;
  int stream_[KLATT_PARAM_COUNT];
  const TokenNode* inForce_[miravel::tts::kMaxStreams] = {};
  SyncNode* node_ = nullptr;
  std::int64_t nodeTime_ = 0, nextTime_ = 0;
  std::int32_t rangeStart_ = 0, rangeEnd_ = 0;
};

}  // namespace

int klattSynthFromStream(RuleRuntime& rt, KlattTrackState* state, const MarkCell& start, const MarkCell& end,
                         std::int32_t duration, int cont, int restart, int noTrim, int /*reserved*/, std::int32_t ui,
                         const std::int32_t* map, const std::int32_t* defaults) {
  if (!state || !map || !defaults || !rt.work) return 0;
  const int ts = map[KLATT_STREAM_MAP_TIME];
  if (!isTimeStream(rt, ts)) return 0;
  SyncNode* a = timeNode(rt, start, ts);
  SyncNode* b = timeNode(rt, end, ts);
  std::int64_t startTime = 0, endTime = 0;
  if (!a || !b || !spanTimes(rt, a, b, ts, startTime, endTime)) return 0;
  StreamSource source(rt, map, b, endTime);
  return klattDriveFrames(state, clamp32(startTime), clamp32(startTime + duration), cont, restart, noTrim, ui, defaults,
                          source);
}

std::int32_t klattSpanDuration(RuleRuntime& rt, const MarkCell& start, const MarkCell& end, int timeStream) {
  if (!rt.work || !isTimeStream(rt, timeStream)) return 0;
  SyncNode* a = timeNode(rt, start, timeStream);
  SyncNode* b = timeNode(rt, end, timeStream);
  std::int64_t sum = 0;
  if (!a || !b || !sumKeys(rt, a, b, timeStream, sum)) return 0;
  return clamp32(sum);
}
