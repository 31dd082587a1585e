// The synthesis thread over the real language engine and the headless sound device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "miravel/tts/engine/language_engine.h"
#include "synth_fixture.h"

namespace miravel::tts::test {
namespace {

class SynthThreadRealEngine : public SynthFixture {
 protected:
  std::unique_ptr<tts::SynthThread> makeReal() {
    auto t = std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord);
    EXPECT_EQ(t->constructionStatus(), 0);
    EXPECT_EQ(t->registerCallback(nullptr, ClientLog::record, log.data(), 0, nullptr), 0);
    EXPECT_EQ(t->bindLanguage(makeLanguageRecord(kBuiltinLanguageWord)), 0);
    return t;
  }
};

TEST_F(SynthThreadRealEngine, TextInEndMarkerOutTheDeviceOpenedAndClosed) {
  thread = makeReal();
  ASSERT_NE(thread->engine(), nullptr);
  useDevice("0");
  const char* text = "Hello there. How are you?";
  ASSERT_EQ(thread->addText(text, static_cast<std::uint32_t>(std::strlen(text)), 0), 0);
  ASSERT_EQ(thread->synthesize(), 0);
  ASSERT_EQ(thread->synchronize(), 4);
  EXPECT_EQ(notifier.receivedEndMarker(), notifier.expectedEndMarker());
  EXPECT_TRUE(log.seenOf(kNotifyEngineFailed).empty());
  EXPECT_FALSE(thread->deviceFailed());
  EXPECT_FALSE(thread->busy());
  // The device was opened for the text (the drain's closing sample at least was played) and closed.
  EXPECT_GE(orv::wave::memoryOutput(0).size(), 2u);
  EXPECT_EQ(thread->device()->thread->queryStatus(), 0);

  thread.reset();
  EXPECT_EQ(tts::SynthThread::threadCount(), 0);
  EXPECT_EQ(tts::SynthThread::sharedDeviceRegistry(), nullptr);
}

// Run under AddressSanitizer this shows that nothing of an instance outlives it.
TEST_F(SynthThreadRealEngine, CreateSpeakStopDestroyCycles) {
  for (int cycle = 0; cycle < 200; ++cycle) {
    thread = makeReal();
    useDevice("0");
    const char* text = "One more time, please.";
    ASSERT_EQ(thread->addText(text, static_cast<std::uint32_t>(std::strlen(text)), 0), 0);
    ASSERT_EQ(thread->insertIndexCommand(static_cast<std::uint32_t>(cycle)), 0);
    ASSERT_EQ(thread->synthesize(), 0);
    ASSERT_EQ(thread->stop(), 0);
    thread.reset();
  }
  EXPECT_EQ(tts::SynthThread::threadCount(), 0);
}

}  // namespace
}  // namespace miravel::tts::test
