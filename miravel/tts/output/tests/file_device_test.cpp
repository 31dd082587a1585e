// The "pcm" output device: raw 16-bit little-endian sample files, appended to when they exist.
#include "miravel/tts/output/file_device.h"

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "testsupport/temp_root.h"

namespace {

namespace tts = miravel::tts;
using tts::test::MarkLog;
using tts::test::ramp;

// These tests drive an AudioOutput through configure, open, write and close against files under
// the test's temporary root, then compare the host file's bytes with what the samples should have
// become. The output lives in the fixture, and teardown closes it before the base class tears
// down, since some tests end with it still open.
class FileDevice : public orv::testsupport::TempRootTest {
 protected:
  void TearDown() override {
    out.close();
    TempRootTest::TearDown();
  }
  // Returns 0 both when configure refuses the format and when opening fails. Zero rate and bits
  // ask for the device's defaults; what configure writes back through the pointers is discarded.
  int open(const char* name, std::uint32_t sampleRate = 0, std::uint32_t sampleBits = 0) {
    std::uint32_t r = sampleRate, b = sampleBits, f = 0;
    if (out.configure(name, &r, &b, &f, 10, 2200, 0, 2200) != 1) return 0;
    return out.open();
  }
  int write(const std::vector<std::uint32_t>& s) { return out.write(s.data(), static_cast<std::uint32_t>(s.size())); }
  std::string bytesOf(std::initializer_list<int> samples) {
    std::string b;
    for (int v : samples) {
      // Low byte first, negatives in two's complement: 0x1234 becomes 34 12 and -2 becomes FE FF.
      b.push_back(static_cast<char>(v & 0xFF));
      b.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return b;
  }
  // Goes through out.type, so it can only be called once configure has chosen the device.
  std::int32_t sampleCount() { return out.type->sampleCount(&out); }

  tts::AudioOutput out;
};

TEST_F(FileDevice, SamplesAreTwoBytesEachLeastSignificantFirstWithoutAHeader) {
  ASSERT_EQ(open("\\speech.pcm"), 1);
  EXPECT_EQ(out.type, &tts::kFileDeviceType);
  EXPECT_EQ(sampleCount(), 0);
  ASSERT_EQ(write(ramp(1, 10)), 1);
  EXPECT_EQ(sampleCount(), 10);
  ASSERT_EQ(out.close(), 1);
  EXPECT_EQ(readHost("speech.pcm"), bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // A second output on the same path must keep the first one's 20 bytes and add four samples, 28
  // bytes in all, so the new data starts at offset 20.
  tts::AudioOutput again;
  std::uint32_t r = 0, b = 0, f = 0;
  ASSERT_EQ(again.configure("\\speech.pcm", &r, &b, &f, 10, 2200, 0, 2200), 1);
  ASSERT_EQ(again.open(), 1);
  const std::vector<std::uint32_t> edge = {0x1234, static_cast<std::uint32_t>(-2), 40000,
                                           static_cast<std::uint32_t>(-40000)};
  ASSERT_EQ(again.write(edge.data(), 4), 1);
  ASSERT_EQ(again.close(), 1);
  const std::string data = readHost("speech.pcm");
  EXPECT_EQ(data.size(), 28u);
  EXPECT_EQ(data.substr(20), bytesOf({0x1234, -2, 32767, -32768})) << "values beyond 16 bits saturate";
}

TEST_F(FileDevice, AnExistingFileIsAppendedToAndAnEmptyOneStartsFresh) {
  // 1000 bytes are 500 samples, and the count starts from them: two more make 502.
  const std::string before(1000, '\x7f');
  writeHost("old.pcm", before);
  ASSERT_EQ(open("\\old.pcm"), 1);
  EXPECT_EQ(sampleCount(), 500);
  ASSERT_EQ(write(ramp(1, 2)), 1);
  EXPECT_EQ(sampleCount(), 502);
  ASSERT_EQ(out.close(), 1);
  EXPECT_EQ(readHost("old.pcm"), before + bytesOf({1, 2}));

  writeHost("empty.pcm", "");
  ASSERT_EQ(open("\\empty.pcm"), 1);
  EXPECT_EQ(sampleCount(), 0);
  ASSERT_EQ(write(ramp(7, 1)), 1);
  ASSERT_EQ(out.close(), 1);
  EXPECT_EQ(readHost("empty.pcm"), bytesOf({7}));

  ASSERT_EQ(open("\\new.PCM"), 1);
  ASSERT_EQ(write(ramp(3, 1)), 1);
  ASSERT_EQ(out.close(), 1);
  EXPECT_EQ(readHost("new.PCM"), bytesOf({3}));
}

TEST_F(FileDevice, OnlySixteenBitSamplesAt8000Or11025HzAreAccepted) {
  struct Case {
    std::uint32_t rate, bits;
    int accepted;
  };
  // Zero stands for the default. The 22050 and 8-bit rows each leave the other value at zero, so
  // one bad value alone is enough for refusal.
  const Case cases[] = {{0, 0, 1}, {8000, 16, 1}, {11025, 16, 1}, {22050, 0, 0}, {0, 8, 0}, {44100, 16, 0}};
  for (const Case& c : cases) {
    tts::AudioOutput o;
    std::uint32_t r = c.rate, b = c.bits, f = 0;
    EXPECT_EQ(o.configure("x.pcm", &r, &b, &f, 10, 2200, 0, 2200), c.accepted) << c.rate << " Hz, " << c.bits;
  }
  tts::AudioOutput o;
  std::uint32_t r = 0, b = 0, f = 1;
  EXPECT_EQ(o.configure("x.pcm", &r, &b, &f, 10, 2200, 0, 2200), 0) << "only 16-bit linear samples";
}

TEST_F(FileDevice, SamplesWithOtherLimitsAreRefusedAndNothingIsWritten) {
  ASSERT_EQ(open("\\limits.pcm"), 1);
  // 1 to 10 would fit the 8-bit range as well, so the refusal comes from the limits passed, not
  // from the sample values.
  const std::vector<std::uint32_t> s = ramp(1, 10);
  const tts::SampleLimits eightBit{128, 127};
  EXPECT_EQ(out.type->addSamples(&out, &eightBit, s.data(), 10), 0);
  ASSERT_EQ(out.close(), 1);
  EXPECT_EQ(readHost("limits.pcm"), "");
}

TEST_F(FileDevice, AMarkIsReportedWhenItIsInserted) {
  MarkLog log;
  ASSERT_EQ(open("\\marks.pcm"), 1);
  out.type->setIndexCallback(&out, MarkLog::record, log.data());
  ASSERT_EQ(write(ramp(1, 5)), 1);
  // Nothing is flushed or closed before the log is read, and no wait is needed: the callback has
  // run by the time insertIndex returns.
  EXPECT_EQ(out.type->insertIndex(&out, 9), 1);
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{9}));
}

}  // namespace
