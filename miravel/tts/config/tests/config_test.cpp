// The built-in configuration text, the ini reader, the voice table and the language registry.
#include "miravel/tts/config/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miravel/tts/config/version.h"

namespace miravel::tts {
namespace {

// A configuration text with the end byte 255 appended.
struct Text {
  explicit Text(const std::string& body) {
    bytes.assign(body.begin(), body.end());
    bytes.push_back(static_cast<unsigned char>(255));
  }
  IniReader reader() const { return IniReader(bytes.data(), bytes.size()); }
  std::vector<unsigned char> bytes;
};

std::string value(const IniReader& reader, std::string_view section, std::string_view key) {
  const auto v = reader.getValue(section, key);
  return v ? std::string(*v) : std::string("<null>");
}

TEST(ConfigText, BuiltinTextHasItsSizeLayoutAndOneSection) {
  const unsigned char* text = builtinConfigText();
  ASSERT_EQ(builtinConfigTextLength(), 2579u);
  EXPECT_EQ(std::memcmp(text, "[1.0]\0Path=qvienus.syn\0CallbackFlag=0x0000003f\0Version=6.0\0", 59), 0);
  EXPECT_EQ(text[2576], 0);
  EXPECT_EQ(text[2577], '\n');
  EXPECT_EQ(text[2578], 255);

  IniReader reader;
  const char* first = reader.firstSection();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reader.sectionName(first), "1.0");
  EXPECT_EQ(reader.nextSection(), nullptr);
}

TEST(ConfigText, GetValueAnswersTheBuiltinValues) {
  const IniReader reader;
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"1.0", "Path", "qvienus.syn"},
      {"1.0", "CallbackFlag", "0x0000003f"},
      {"1.0", "Version", "6.0"},
      {"1.0", "Voice1", "0 50 65 30 0 0 50 92"},
      {"1.0", "Voice5", "0 50 69 34 0 0 70 92 "},
      {"1.0", "Voice8", "0 30 61 44 18 20 50 90"},
      {"1.0", "Phoneme0", "65 0 0 0 0 0 0 75 150 128 100 130 175 200 125"},
      {"1.0", "Phoneme43", "164 0 0 0 0 0 0 0 170 128 0 0 0 0 0"},
      {"1.0", "Voice9", "<null>"},
      {"1.0", "Voice", "<null>"},  // "Voice1=" does not answer for "Voice"
      {"1.0", "Phoneme44", "<null>"},
      {"2.0", "Voice1", "<null>"},
      {"1.", "Voice1", "<null>"},
      {"1.0", "", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(value(reader, c.section, c.key), c.expected) << c.section << " " << c.key;
}

TEST(ConfigText, ReaderWalksSectionsAndKeepsKeysInTheirSection) {
  // A non-numeric section first; each line ends with a newline, or (as in the program's own text) with
  // a NUL byte followed by a newline after a section's last line.
  const std::string sections[] = {"[LanguageIndependent]\nVoice1=9 9 9 9 9 9 9 9\n",
                                  "[1.0]\nVoice2=1 2 3 4 5 6 7 8\nKey\nOther=x\n", "[3.1]\nCallbackFlag=0x10\n"};
  std::string newlineBody, nulBody;
  for (const std::string& section : sections) {
    newlineBody += section + "\n";
    std::string nul = section;
    for (char& c : nul)
      if (c == '\n') c = '\0';
    nulBody += nul + "\n";
  }
  for (const Text& text : {Text(newlineBody), Text(nulBody)}) {
    IniReader reader = text.reader();
    std::vector<std::string> names;
    for (const char* s = reader.firstSection(); s; s = reader.nextSection()) names.emplace_back(reader.sectionName(s));
    EXPECT_EQ(names, (std::vector<std::string>{"LanguageIndependent", "1.0", "3.1"}));

    EXPECT_EQ(value(reader, "1.0", "Voice2"), "1 2 3 4 5 6 7 8");
    EXPECT_EQ(value(reader, "1.0", "Voice1"), "<null>");  // it belongs to another section
    EXPECT_EQ(value(reader, "3.1", "Other"), "<null>");
    EXPECT_EQ(value(reader, "1.0", "Key"), "<null>");  // a key without "=" has no value...
    EXPECT_EQ(value(reader, "1.0", "Other"), "x");     // ...and does not take the next line's
    EXPECT_EQ(value(reader, "3.1", "CallbackFlag"), "0x10");
    EXPECT_EQ(value(reader, "LanguageIndependent", "Voice1"), "9 9 9 9 9 9 9 9");
    EXPECT_EQ(reader.lineOf(reader.getValue("3.1", "CallbackFlag")->data()), 10u);
  }
}

TEST(ConfigText, TruncatedOrUnterminatedTextsAreReadWithoutRunningOff) {
  // No end byte and no final line end: the reader stops at the text's length.
  const std::string body = "[1.0]\nVoice1=1 2 3 4 5 6 7 8\nVoice2=1 2";
  std::vector<unsigned char> bytes(body.begin(), body.end());
  IniReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(value(reader, "1.0", "Voice1"), "1 2 3 4 5 6 7 8");
  EXPECT_EQ(value(reader, "1.0", "Voice2"), "<null>");  // its line never ends
  ASSERT_NE(reader.firstSection(), nullptr);
  EXPECT_EQ(reader.nextSection(), nullptr);

  IniReader empty(nullptr, 0);
  EXPECT_EQ(empty.firstSection(), nullptr);
  EXPECT_EQ(value(empty, "1.0", "Voice1"), "<null>");

  // A section line without its closing bracket has no name.
  const Text open("[1.0\nVoice1=1 2 3 4 5 6 7 8\n\n");
  IniReader openReader = open.reader();
  EXPECT_EQ(openReader.sectionName(openReader.firstSection()), "");
}

TEST(VoiceTable, BuiltinTableHoldsTheEightPresetsOfLanguageOne) {
  const VoiceTable& table = voiceTable();
  EXPECT_TRUE(table.errors().empty());
  struct Expected {
    const char* name;
    std::int32_t params[8];
    std::int32_t converted[3];
  };
  const Expected expected[8] = {
      {"Adult Male 1", {0, 50, 65, 30, 0, 0, 50, 92}, {118, 176, 26987}},
      {"Adult Female 1", {1, 50, 81, 30, 0, 50, 50, 100}, {203, 176, 65535}},
      {"Child 1", {1, 22, 93, 35, 0, 0, 50, 90}, {320, 176, 21618}},
      {"Adult Male 2", {0, 89, 52, 43, 0, 0, 50, 93}, {82, 176, 30152}},
      {"Adult Male 3", {0, 50, 69, 34, 0, 0, 70, 92}, {134, 237, 26987}},
      {"Adult Female 2", {1, 56, 89, 35, 0, 40, 70, 95}, {274, 237, 37640}},
      {"Elderly Female 1", {1, 45, 68, 30, 3, 40, 50, 90}, {130, 176, 21618}},
      {"Elderly Male 1", {0, 30, 61, 44, 18, 20, 50, 90}, {105, 176, 21618}},
  };
  const VoiceSlot* slot = table.slot(1, 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->configured, 1u);
  for (int k = 0; k < 8; ++k) {
    const VoicePreset& p = slot->presets[k];
    EXPECT_STREQ(p.name, expected[k].name);
    EXPECT_EQ(p.defined, 1u);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(p.params[i], expected[k].params[i]) << "preset " << k + 1 << " parameter " << i;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(p.converted[i], expected[k].converted[i]) << "preset " << k + 1 << " converted " << i;
  }
  for (unsigned major = 1; major <= 10; ++major)
    for (unsigned minor = 0; minor <= 1; ++minor) {
      if (major == 1 && minor == 0) continue;
      const VoiceSlot* other = table.slot(major, minor);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->configured, 0u);
      for (const VoicePreset& p : other->presets) EXPECT_EQ(p.defined, 0u);
    }
  EXPECT_EQ(table.slot(0, 0), nullptr);
  EXPECT_EQ(table.slot(11, 0), nullptr);
  EXPECT_EQ(table.slot(1, 2), nullptr);
  EXPECT_EQ(VoiceTable::slotIndex(10, 1), 19);
}

TEST(VoiceTable, MalformedVoiceLinesAreRefusedByLineAndTheRestIsKept) {
  const Text text(
      "[LanguageIndependent]\nVoice1=1 1 1 1 1 1 1 1\n\n"
      "[2.1]\nVoice1=0 50 65 30 0 0 50 92\nVoice2=1 50 81\nVoice3=1 22 x3 35 0 0 50 90\n"
      "Voice4=0 89 52 43 0 0 50 93 extra words\nVoice6=0 0 0 0 0 0 0 99999999999\nVoice9=1 1 1 1 1 1 1 1\n\n"
      "[12.0]\nVoice1=1 1 1 1 1 1 1 1\n\n[x.y]\nVoice1=1 1 1 1 1 1 1 1\n\n");
  const VoiceTable table(text.reader());
  ASSERT_EQ(table.errors().size(), 3u);
  EXPECT_EQ(table.errors()[0].line, 6u);
  EXPECT_EQ(table.errors()[0].message, "line 6: Voice2 needs eight integers, has '1 50 81'");
  EXPECT_EQ(table.errors()[1].line, 7u);
  EXPECT_EQ(table.errors()[2].line, 9u);

  const VoiceSlot* slot = table.slot(2, 1);
  EXPECT_EQ(slot->configured, 1u);
  EXPECT_EQ(slot->presets[0].defined, 1u);
  EXPECT_EQ(slot->presets[0].params[2], 65);
  EXPECT_EQ(slot->presets[1].defined, 0u);
  EXPECT_EQ(slot->presets[1].params[0], 0);  // nothing of the refused line was kept
  EXPECT_EQ(slot->presets[2].defined, 0u);
  EXPECT_EQ(slot->presets[3].defined, 1u);  // pieces after the eighth are not read
  EXPECT_STREQ(slot->presets[3].name, "Adult Male 2");
  EXPECT_EQ(slot->presets[4].defined, 0u);      // absent
  EXPECT_EQ(slot->presets[5].defined, 0u);      // out of 32-bit range
  EXPECT_EQ(table.slot(1, 0)->configured, 0u);  // [LanguageIndependent] and [x.y] are no languages
}

TEST(ReadIntegers, SplitsAtBlanksAndRefusesWhatIsNoInteger) {
  std::vector<std::int32_t> out;
  EXPECT_TRUE(readIntegers("  1\t-2 +3  ", 3, out));
  EXPECT_EQ(out, (std::vector<std::int32_t>{1, -2, 3}));
  EXPECT_TRUE(readIntegers("-2147483648 2147483647 junk", 2, out));
  EXPECT_FALSE(readIntegers("2147483648", 1, out));
  EXPECT_FALSE(readIntegers("1 2", 3, out));
  EXPECT_FALSE(readIntegers("1 - 3", 3, out));
  EXPECT_FALSE(readIntegers("1 2x 3", 3, out));
  EXPECT_FALSE(readIntegers("", 1, out));
}

// A stand-in for the engine library: counts what the registry does with its engines.
struct FakeEngines {
  static inline int made = 0, opened = 0, terminated = 0, released = 0;
  static inline bool openFails = false;
  static inline char storage[4];

  static void reset() { made = opened = terminated = released = 0, openFails = false; }
  static int getRomObject(int operation, void** out) {
    *out = nullptr;
    if (operation != 2) return 0;
    *out = &storage[made++ % 4];
    return 1;
  }
  static int open(LanguageEngine*) { return ++opened, openFails ? 1 : 0; }
  static void terminate(LanguageEngine*) { ++terminated; }
  static void release(LanguageEngine*) { ++released; }
  static const BuiltinEngineBinding* binding() {
    static const BuiltinEngineBinding b{&getRomObject, &open, &terminate, &release};
    return &b;
  }
};

TEST(LanguageRegistry, BuiltinTextGivesOneEntryForLanguageOne) {
  FakeEngines::reset();
  {
    LanguageRegistry registry(IniReader(), FakeEngines::binding());
    EXPECT_EQ(registry.highestMajor(), 1u);
    EXPECT_EQ(registry.minorCount(), 1u);
    for (std::uint32_t word : {2u * 65536, 65536u + 1, 0u, 11u * 65536}) {
      const LanguageRecord record = makeLanguageRecord(word);
      EXPECT_FALSE(registry.valid(record)) << word;
      EXPECT_EQ(registry.find(record), nullptr);
      EXPECT_EQ(registry.flagsOf(record), 63u);
      EXPECT_EQ(registry.engineOf(record), nullptr);
    }

    // 1.0 with third number 1 is a valid record but has no built-in engine.
    EXPECT_EQ(registry.engineOf(makeLanguageRecord(65792)), nullptr);
    EXPECT_EQ(FakeEngines::made, 0);

    const LanguageRecord one = makeLanguageRecord(65536);
    LanguageEngine* engine = registry.engineOf(one);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(registry.engineOf(one), engine);
    EXPECT_EQ(FakeEngines::made, 1);
    EXPECT_EQ(FakeEngines::opened, 1);
    auto* entry = dynamic_cast<BuiltinEngine*>(registry.find(one));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name(), "Static Engine ENU");
    EXPECT_EQ(registry.flagsOf(one), 0x3Fu);

    registry.remove(one);
    EXPECT_EQ(registry.find(one), nullptr);
    EXPECT_EQ(FakeEngines::terminated, 1);
    EXPECT_EQ(FakeEngines::released, 1);

    EXPECT_NE(registry.engineOf(one), nullptr);  // made again on next use
    EXPECT_EQ(FakeEngines::made, 2);
  }
  // The registry's destruction gives up the engines it still holds.
  EXPECT_EQ(FakeEngines::terminated, 2);
  EXPECT_EQ(FakeEngines::released, 2);
}

TEST(LanguageRegistry, FailedOpenLeavesAnEntryWithoutEngine) {
  FakeEngines::reset();
  FakeEngines::openFails = true;
  LanguageRegistry registry(IniReader(), FakeEngines::binding());
  const LanguageRecord one = makeLanguageRecord(65536);
  EXPECT_EQ(registry.engineOf(one), nullptr);
  EXPECT_EQ(FakeEngines::terminated, 1);
  EXPECT_EQ(FakeEngines::released, 1);
  EXPECT_NE(registry.find(one), nullptr);
  EXPECT_EQ(registry.flagsOf(one), 63u);

  // Without an installed engine library there is nothing to make either.
  LanguageRegistry bare(IniReader(), nullptr);
  EXPECT_EQ(bare.engineOf(one), nullptr);
}

TEST(LanguageRegistry, SizesItsTableFromTheSectionsAndReadsCallbackFlags) {
  const Text text(
      "[LanguageIndependent]\nCallbackFlag=0x1\n\n[2.0]\nCallbackFlag=0x00000101\n\n"
      "[6.1]\nCallbackFlag=zz\n\n[4.0]\nPath=x\n\n");
  LanguageRegistry registry(text.reader(), nullptr);
  EXPECT_EQ(registry.highestMajor(), 6u);
  EXPECT_EQ(registry.minorCount(), 2u);

  auto insert = [&](std::uint32_t word) {
    return registry.insert(makeLanguageRecord(word), std::make_unique<RegistryEntry>());
  };
  EXPECT_TRUE(insert(2 * 65536));
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(2 * 65536)), 0x101u);
  EXPECT_TRUE(insert(6 * 65536 + 1));
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(6 * 65536 + 1)), 63u);  // not hexadecimal
  EXPECT_TRUE(insert(4 * 65536));
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(4 * 65536)), 63u);  // no key
  EXPECT_TRUE(insert(1 * 65536 + 1));                               // no section at all
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(65536 + 1)), 63u);
  EXPECT_FALSE(insert(7 * 65536));
  EXPECT_FALSE(insert(6 * 65536 + 2));

  // Nothing numeric: every record is invalid.
  const Text none("[LanguageIndependent]\nPath=x\n\n");
  LanguageRegistry empty(none.reader(), nullptr);
  EXPECT_FALSE(empty.valid(makeLanguageRecord(65536)));
  EXPECT_FALSE(empty.insert(makeLanguageRecord(65536), std::make_unique<RegistryEntry>()));
}

}  // namespace
}  // namespace miravel::tts
