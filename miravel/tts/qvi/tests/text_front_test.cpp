// The text front: rewriting client text, held texts and settings.
#include "miravel/tts/qvi/text_front.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace miravel::tts {
namespace {

// The text in a heap block of exactly its length, without a terminator, so that a read past the end
// is caught by the address sanitizer.
struct ExactText {
  explicit ExactText(const std::string& s) : size(s.size()), bytes(new char[s.empty() ? 1 : s.size()]) {
    std::copy(s.begin(), s.end(), bytes.get());
  }
  std::size_t size;
  std::unique_ptr<char[]> bytes;
};

std::string rewrite(const std::string& in, std::uint32_t mode) {
  ExactText text(in);
  const std::vector<char> out = rewriteText(text.bytes.get(), text.size, mode);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\0');
  return std::string(out.data(), out.size() - 1);
}

TEST(RewriteText, EscapesAndLineBreaksAsTheEngineNeedsThem) {
  struct Case {
    std::uint32_t mode;
    std::string in;
    std::string expected;
  };
  const std::string bs4 = "\\\\\\\\ ";  // what a backslash becomes: four backslashes and a blank
  const Case cases[] = {
      {0, "a\nb", "a b"},
      {0, "a\n\nb", "a b"},
      {0, "a \n\nb", "a b"},
      {0, "a \nb", "a b"},
      {0, "\nab", " ab"},
      {0, "\n\n", " "},
      {0, "a|b", "a\\|b"},
      {0, "a^b", "a\\\\^b"},
      {0, "a`b", "a\\\\`b"},
      {0, "`vs50 hi", "\\\\`vs50 hi"},
      {0, "a\\b", "a" + bs4 + "b"},
      {0, "a\\`b", "a" + bs4 + "\\\\`b"},
      {0, "a\\|", "a" + bs4 + "|"},  // the character after a backslash goes along as it is
      {0, "a\\", "a" + bs4},         // a backslash at the very end carries nothing along
      {0, "\\", bs4},
      {0, "`", "\\\\`"},
      {0, "", ""},
      {0, "it\x92s\tme", "it's me"},
      {1, "`vs50 hi", "`vs50 hi"},
      {1, "`ui5", "\\\\`ui5"},
      {1, "`g", "\\\\`g"},
      {1, "x`i3", "x\\\\`i3"},
      {1, "`u", "`u"},
      {1, "`", "`"},
      {1, "`v", "`v"},
      {1, "a|b^c", "a\\|b\\\\^c"},
      {1, "a\\`ui", "a" + bs4 + "\\\\`ui"},
      {1, "a\\", "a" + bs4},
      {7, "`ui", "\\\\`ui"},  // every mode other than 0 is annotated
  };
  for (const Case& c : cases)
    EXPECT_EQ(rewrite(c.in, c.mode), c.expected) << "mode " << c.mode << " input '" << c.in << "'";
}

TEST(RewriteText, CharacterMapBlanksControlsAndStraightensQuotes) {
  for (int b = 0; b < 256; ++b) {
    const bool blank = (b >= 1 && b <= 9) || (b >= 11 && b <= 31) || b == 127 || (b >= 129 && b <= 132) ||
                       (b >= 134 && b <= 137) || b == 139 || (b >= 141 && b <= 144) || b == 155 ||
                       (b >= 157 && b <= 159);
    const int expected = blank ? ' ' : (b == 145 || b == 146) ? '\'' : b;
    EXPECT_EQ(mapTextByte(static_cast<unsigned char>(b)), expected) << b;
  }
  // The map is applied to the caller's text in place, line breaks that became blanks included.
  std::string text = "a\tb\x91\nc";
  const std::vector<char> out = rewriteText(text.data(), text.size(), 0);
  EXPECT_EQ(text, "a b' c");
  EXPECT_STREQ(out.data(), "a b' c");
}

TEST(RewriteText, LongTextsGrowTheOutputAsNeeded) {
  // Every character escaped: the output is several times the input.
  const std::size_t n = 200000;
  std::string worst;
  for (std::size_t i = 0; i < n; ++i) worst += "\\|^`"[i % 4];
  const std::string out = rewrite(worst, 0);
  // "\|" -> bs4 + "|" (6), "^" -> 3, "`" -> 3: 12 bytes per 4 characters.
  EXPECT_EQ(out.size(), n / 4 * 12);
  EXPECT_EQ(out.substr(0, 12), "\\\\\\\\ |\\\\^\\\\`");

  const std::string backslashes(n + 1, '\\');  // an odd count: the last one carries nothing
  const std::string outB = rewrite(backslashes, 1);
  EXPECT_EQ(outB.size(), (n / 2) * 6 + 5);
}

TEST(RewriteText, StoppedWalkGivesAnEmptyText) {
  std::atomic<std::uint32_t> stopped{1};
  std::string text = "hello world";
  const std::vector<char> out = rewriteText(text.data(), text.size(), 0, &stopped);
  EXPECT_STREQ(out.data(), "");
}

// The synthesis thread as the text front sees it.
struct FakeHost : TextFrontHost {
  void addTextToEngine(std::string_view text) override { pieces.emplace_back(text); }
  void flushPendingText() override { ++flushes; }
  std::vector<std::string> pieces;
  int flushes = 0;
};

TEST(TextFront, HoldsOneTextAndHandsItOutRewrittenOnce) {
  FakeHost host;
  TextFront front(host);
  const char* out = nullptr;
  EXPECT_EQ(front.takeText(&out, false), 0);
  EXPECT_EQ(out, nullptr);

  std::string text = "a|b";
  EXPECT_EQ(front.addText(text.data(), text.size(), 0), 1);
  EXPECT_TRUE(front.holdsText());
  EXPECT_EQ(front.takeText(&out, false), 4);
  EXPECT_STREQ(out, "a\\|b");
  EXPECT_EQ(front.takeText(&out, true), 0);
  EXPECT_TRUE(host.pieces.empty());

  // A text in another mode: the held plain text goes to the engine first, in its own mode.
  std::string plain = "`ui";
  std::string annotated = "`vs50 x";
  front.addText(plain.data(), plain.size(), 0);
  front.addText(annotated.data(), annotated.size(), 1);
  ASSERT_EQ(host.pieces.size(), 1u);
  EXPECT_EQ(host.pieces[0], "\\\\`ui");
  EXPECT_EQ(front.heldMode(), 1u);
  EXPECT_GT(front.takeText(&out, false), 0);
  EXPECT_STREQ(out, "`vs50 x");

  // A text in the same mode replaces what is held without handing it on.
  std::string first = "one", second = "two";
  front.addText(first.data(), first.size(), 1);
  front.addText(second.data(), second.size(), 1);
  EXPECT_EQ(host.pieces.size(), 1u);
  EXPECT_EQ(front.takeText(&out, false), 3);
  EXPECT_STREQ(out, "two");
}

TEST(TextFront, StopDropsTheHeldTextUntilRestart) {
  FakeHost host;
  TextFront front(host);
  std::string text = "hello";
  front.addText(text.data(), text.size(), 0);
  front.stop();
  const char* out = nullptr;
  EXPECT_EQ(front.takeText(&out, true), 0);
  EXPECT_EQ(out, nullptr);
  front.addText(text.data(), text.size(), 0);
  EXPECT_EQ(front.takeText(&out, true), 0);
  front.restart();
  front.addText(text.data(), text.size(), 0);
  EXPECT_EQ(front.takeText(&out, true), 5);
  EXPECT_STREQ(out, "hello");
}

TEST(TextFront, StopFromAnotherThreadWhileTextsAreTaken) {
  FakeHost host;
  TextFront front(host);
  std::atomic<bool> done{false};
  std::thread client([&] {
    while (!done.load()) {
      front.stop();
      front.restart();
    }
  });
  std::string text(4096, 'x');
  for (int i = 0; i < 2000; ++i) {
    front.addText(text.data(), text.size(), 0);
    const char* out = nullptr;
    const long n = front.takeText(&out, false);
    EXPECT_TRUE(n == 0 || n == 4096) << n;  // all of it, or nothing once stopped
  }
  done = true;
  client.join();
}

TEST(TextFront, AnnotationsGoToTheEngineUnchanged) {
  FakeHost host;
  TextFront front(host);
  EXPECT_EQ(front.addAnnotationText("`vv80 "), 1);
  EXPECT_EQ(front.addIndexAnnotation(), 1);
  EXPECT_EQ(host.pieces, (std::vector<std::string>{"`vv80 ", "`ui"}));
}

TEST(TextFront, LanguageSettingBindsOnlyBuiltinLanguages) {
  FakeHost host;
  TextFront front(host);
  EXPECT_EQ(front.setParam(kTextFrontLanguage, 65536), 0);  // the previous, unbound numbers
  EXPECT_EQ(host.flushes, 1);
  EXPECT_EQ(front.boundMajor(), 1u);
  EXPECT_EQ(front.boundMinor(), 0u);
  EXPECT_EQ(front.setParam(kTextFrontLanguage, 65536), 65536);
  for (std::uint32_t library : {6u * 65536, 6u * 65536 + 1, 8u * 65536, 10u * 65536}) {
    EXPECT_EQ(front.setParam(kTextFrontLanguage, static_cast<std::int32_t>(library)), -1) << library;
    EXPECT_EQ(front.boundMajor(), 1u);
    EXPECT_EQ(front.boundMinor(), 0u);
  }
  EXPECT_EQ(front.setParam(kTextFrontLanguage, 8 * 65536 + 1), 65536);  // 8.1 has no library
  EXPECT_EQ(front.boundMajor(), 8u);
  EXPECT_EQ(front.boundMinor(), 1u);

  const int flushes = host.flushes;
  EXPECT_EQ(front.setParam(kTextFrontMode, 0), 0);  // the same value as now: nothing to flush
  EXPECT_EQ(host.flushes, flushes);
  EXPECT_EQ(front.setParam(kTextFrontMode, 1), 0);
  EXPECT_EQ(front.heldMode(), 1u);
  EXPECT_EQ(host.flushes, flushes + 1);
  EXPECT_EQ(front.setParam(3, 5), 0);
  EXPECT_EQ(front.setParam(14, 1), 0);

  void* engine = &host;
  EXPECT_EQ(front.findEngine(1, 0, &engine), 0);
  EXPECT_EQ(engine, nullptr);
  const char* converted = nullptr;
  EXPECT_EQ(front.convertText(8 * 65536 + 8 * 256, "text", &converted, 0), -1);
  EXPECT_EQ(front.convertText(65536, "text", &converted, 0), -1);  // the built-in engine converts nothing
}

}  // namespace
}  // namespace miravel::tts
