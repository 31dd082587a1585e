// The index marker queue: counts consumed from the front entry only, and the total kept with them.
#include "miravel/tts/engine/index_marker_queue.h"

#include <gtest/gtest.h>

namespace miravel::tts {
namespace {

TEST(IndexMarkerQueueTest, ConsumesOnlyTheFrontEntry) {
  IndexMarkerQueue q;
  ASSERT_EQ(q.push(100, 5), 1);
  ASSERT_EQ(q.push(200, 0), 1);
  ASSERT_EQ(q.push(300, 7), 1);
  EXPECT_EQ(q.total(), 12u);
  EXPECT_EQ(q.consume(3), 3u);
  EXPECT_EQ(q.consume(10), 2u);  // only what the front entry holds
  EXPECT_EQ(q.total(), 7u);
  EXPECT_EQ(q.pop(), 100u);
  EXPECT_EQ(q.consume(4), 0u);  // an entry with nothing to go
  EXPECT_EQ(q.pop(), 200u);
  EXPECT_EQ(q.pop(), 300u);  // its remaining count leaves the total
  EXPECT_EQ(q.total(), 0u);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(q.consume(1), 0u);
}

}  // namespace
}  // namespace miravel::tts
