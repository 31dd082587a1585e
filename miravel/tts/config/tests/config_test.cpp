// The built-in configuration text, the ini reader, the voice table and the language registry.
#include "miravel/tts/config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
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
  // The reader looks into bytes without owning them, so the Text must outlive the reader and every
  // value it returns.
  IniReader reader() const { return IniReader(bytes.data(), bytes.size()); }
  std::vector<unsigned char> bytes;
};

// Turns a missing value into "<null>", so that a failed expectation prints readably and a missing
// value stays distinct from an empty one.
std::string value(const IniReader& reader, std::string_view section, std::string_view key) {
  const auto v = reader.getValue(section, key);
  return v ? std::string(*v) : std::string("<null>");
}

TEST(ConfigText, BuiltinTextHasItsSizeLayoutAndOneSection) {
  const unsigned char* text = builtinConfigText();
  ASSERT_EQ(builtinConfigTextLength(), 2579u);
  // The text holds NUL bytes between its lines, so it is compared by length: the 59 bytes take in
  // the section line, three key lines and the NUL after each. A string comparison would stop after
  // "[1.0]".
  EXPECT_EQ(std::memcmp(text, "[1.0]\0Path=qvienus.syn\0CallbackFlag=0x0000003f\0Version=6.0\0", 59), 0);
  // The last three bytes are the tail of the layout: a NUL ends the last key line, the newline
  // after it closes the section, and 255 ends the text.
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
  // The expected values are exact to the byte: Voice5 keeps its trailing blank. The misses show
  // that section and key must match whole, so "1." does not answer for "1.0", and that an empty
  // key finds nothing.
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
  // Both bodies hold the same lines. In one a section closes with two newlines, in the other with
  // a NUL and a newline; the second byte of the pair is a newline either way, and that is what
  // marks the section's end.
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
  // The section is still found although the text stops inside it; there is just no further one to
  // move on to.
  ASSERT_NE(reader.firstSection(), nullptr);
  EXPECT_EQ(reader.nextSection(), nullptr);

  // A null pointer with length 0 is a valid empty text: every question gets the answer for "not
  // there".
  IniReader empty(nullptr, 0);
  EXPECT_EQ(empty.firstSection(), nullptr);
  EXPECT_EQ(value(empty, "1.0", "Voice1"), "<null>");

  // A section line without its closing bracket has no name.
  const Text open("[1.0\nVoice1=1 2 3 4 5 6 7 8\n\n");
  IniReader openReader = open.reader();
  EXPECT_EQ(openReader.sectionName(openReader.firstSection()), "");
}

// The reader's answers as a walk over the text gives them, line by line, for each look-up anew: what the
// reader's index must answer on any text.
class Walk {
 public:
  explicit Walk(const std::vector<unsigned char>& text) : t_(text) {}

  // Answers the offset of the value, not its characters, so a caller can check which line it came
  // from. In "[1.0]\nK=x\n" the section ends at 9, its keys start at 6, K is found there and the
  // value at 8 is answered.
  std::optional<std::size_t> value(const std::string& section, const std::string& key) const {
    if (key.empty()) return std::nullopt;
    // The first matching section line wins, and a later section of the same name is not looked at.
    // The name may itself hold a bracket: section "a]" is looked up as "[a]]".
    const std::size_t line = find("[" + section + "]", 0, t_.size());
    if (atEnd(line)) return std::nullopt;
    // No answer here means that the end byte came before the section was closed, as in
    // "[1.0]\nK=x\xff"; then no key of that section has a value.
    const std::optional<std::size_t> end = sectionEnd(line);
    if (!end) return std::nullopt;
    std::size_t from = line;
    while (from < *end && !lineEnd(from)) ++from;
    // Steps past the end of the section line. In "[1.0]\n\n" the section ends at 5, on that very
    // line end, so the step leads to 6, beyond the section, and there are no keys to search.
    if (++from > *end) return std::nullopt;
    const std::size_t found = find(key, from, *end);
    // The first line that matches the key decides: if it is a bare "K", a later "K=x" is not
    // tried. The bounds come first because find answers a stopping position, not a match, when it
    // finds nothing. The line end test refuses keys that begin with a line end themselves.
    if (found >= *end || atEnd(found) || lineEnd(found) || t_[found + key.size()] != '=') return std::nullopt;
    std::size_t valueEnd = found + key.size() + 1;
    while (!atEnd(valueEnd) && !lineEnd(valueEnd)) ++valueEnd;
    // A value counts only when a NUL or newline ends it. One that runs into byte 255 or the end of
    // the text is refused.
    if (!lineEnd(valueEnd)) return std::nullopt;
    return found + key.size() + 1;
  }
  // The section lines firstSection and nextSection answer, walking from CURSOR (nothing: firstSection).
  std::vector<std::size_t> sections(std::optional<std::size_t> cursor) const {
    std::vector<std::size_t> lines;
    std::size_t at = 0;
    for (;;) {
      // With a cursor, the walk first leaves the section the cursor stands in and searches from
      // the byte after its end. Without one it searches from the start of the text, which happens
      // on the first pass only.
      if (cursor) {
        const std::optional<std::size_t> end = sectionEnd(*cursor);
        if (!end) return lines;
        at = *end + 1;
      }
      const std::size_t line = find("[", at, t_.size());
      if (atEnd(line)) return lines;
      lines.push_back(line);
      std::size_t pos = line;
      // Finds the bracket that closes the name: a "]" with a line end, byte 255 or the end of the
      // text after it. In "[a]]" the first "]" is followed by another and so belongs to the name.
      while (!atEnd(pos) && !lineEnd(pos) &&
             !(t_[pos] == ']' && (pos + 1 >= t_.size() || lineEnd(pos + 1) || t_[pos + 1] == 255)))
        ++pos;
      // The cursor moves just past the closing bracket, or stays where the line stopped if none
      // closes it. The next pass looks for the section's end from there.
      cursor = atEnd(pos) || lineEnd(pos) ? pos : pos + 1;
    }
  }

 private:
  // Byte 255 ends the text wherever it stands, even with more bytes after it.
  bool atEnd(std::size_t p) const { return p >= t_.size() || t_[p] == 255; }
  // False past the end of the text, so "not a line end" does not mean that there is a byte to
  // read; the loops test atEnd as well.
  bool lineEnd(std::size_t p) const { return p < t_.size() && (t_[p] == 0 || t_[p] == '\n'); }
  // Compares at line starts only. A lone "[" accepts any line that begins with it; any other
  // string must be followed by "=", NUL or newline, so "K" does not match "Ka=1", while "[1.0]"
  // does match "[1.0]=z". With no match it answers the position where it stopped.
  std::size_t find(const std::string& s, std::size_t from, std::size_t to) const {
    std::size_t p = from;
    while (p < to && !atEnd(p)) {
      if (s == "[" ? t_[p] == '['
                   : p + s.size() < t_.size() && std::memcmp(&t_[p], s.data(), s.size()) == 0 &&
                         (t_[p + s.size()] == '=' || t_[p + s.size()] == 0 || t_[p + s.size()] == '\n'))
        return p;
      while (p < to && !atEnd(p) && !lineEnd(p)) ++p;
      // Passes one line end byte at a time, so NUL and newline together leave an empty line
      // between them.
      if (p < to && lineEnd(p)) ++p;
    }
    // The walk over sections may start at one past the text's size, when a section ran to the very
    // end; the limit brings that back to the size, which atEnd recognises.
    return std::min(p, t_.size());
  }
  // A section ends at a line end followed by a newline, byte 255 or the end of the text. A NUL
  // followed by another NUL does not close it. Text that runs out without a line end gives its
  // size, but reaching byte 255 first gives nothing.
  std::optional<std::size_t> sectionEnd(std::size_t from) const {
    for (std::size_t i = from;; ++i) {
      if (i >= t_.size()) return t_.size();
      if (t_[i] == 255) return std::nullopt;
      if (lineEnd(i) && (i + 1 >= t_.size() || t_[i + 1] == '\n' || t_[i + 1] == 255)) return i;
    }
  }
  // A reference, not a copy: the text must outlive the Walk and keep its bytes while it is used.
  const std::vector<unsigned char>& t_;
};

// Texts of section lines, key lines, "=", NUL and newline line ends and end bytes in any order, and every
// key and section name they hold: the index answers each look-up and each section walk as the walk does,
// with the value at the same place in the text.
TEST(ConfigText, IndexAnswersAsTheWalkOnAnyText) {
  // The length is given because the string holds a NUL, at which it would otherwise be cut.
  const std::string alphabet("[]1.0aK=\0\n\xff ", 12);
  // The seed is fixed, so a failing text comes up again on the next run.
  std::mt19937 random(4103);
  const std::string lines[] = {"[1.0]", "[a]", "[a]]", "K=x", "K", "K==y", "Ka=1", "[1.0]=z", "=v", "", "a]", "[K]"};
  const std::string ends[] = {std::string(1, '\0'), "\n", std::string("\0\n", 2), "\xff", ""};
  // Besides real names these are near misses: pieces that take in a bracket, an equals sign or a
  // line end, and the empty name.
  std::vector<std::string> probes = {"1.0", "a", "K", "Ka", "1", "a]", "[a", "a=", "K\n", std::string("K\0", 2), ""};
  for (int round = 0; round < 1000; ++round) {
    // Half the texts are made of whole lines, the other half of single bytes.
    std::vector<unsigned char> bytes;
    // From 0 to 11 pieces, so the empty text is among those tried.
    const std::size_t pieces = random() % 12;
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::string piece = round % 2 ? std::string(1, alphabet[random() % alphabet.size()])
                                          : lines[random() % std::size(lines)] + ends[random() % std::size(ends)];
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    const Walk walk(bytes);
    const IniReader reader(bytes.data(), bytes.size());
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> names = probes;
    // Adds each run of one or two bytes of the text as a name. Some of them cross a line end or
    // hold byte 255, which no ordinary caller would ask for but both sides must answer alike.
    for (std::size_t i = 0; i < text.size(); ++i)
      for (std::size_t n = 1; n <= 2 && i + n <= text.size(); ++n) names.push_back(text.substr(i, n));
    for (const std::string& section : names)
      for (const std::string& key : names) {
        const std::optional<std::size_t> expected = walk.value(section, key);
        const std::optional<std::string_view> got = reader.getValue(section, key);
        ASSERT_EQ(got.has_value(), expected.has_value())
            << testing::PrintToString(text) << " " << section << " " << key;
        if (got) {
          // Compares places, not characters: with two lines "K=x", a value taken from the wrong
          // one would read the same.
          ASSERT_EQ(reinterpret_cast<const unsigned char*>(got->data()), bytes.data() + *expected);
        }
      }

    // Takes the reader by value, because walking moves its cursor; each walk thus starts from an
    // untouched reader. With first false, the walk begins with nextSection and firstSection is
    // never called.
    auto walked = [&](IniReader r, bool first) {
      std::vector<std::size_t> lines;
      for (const char* s = first ? r.firstSection() : r.nextSection(); s; s = r.nextSection())
        lines.push_back(static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(s) - bytes.data()));
      return lines;
    };
    ASSERT_EQ(walked(reader, true), walk.sections(std::nullopt)) << testing::PrintToString(text);
    // A fresh reader's cursor stands at offset 0, so nextSection leaves the section there first.
    // In "[a]\n\n[1.0]\n\n" that section ends at 3 and the only answer is the line at 5.
    ASSERT_EQ(walked(reader, false), walk.sections(std::size_t{0})) << testing::PrintToString(text);
  }
}

TEST(VoiceTable, BuiltinTableHoldsTheEightPresetsOfLanguageOne) {
  const VoiceTable& table = voiceTable();
  EXPECT_TRUE(table.errors().empty());
  struct Expected {
    const char* name;
    std::int32_t params[8];
    std::int32_t converted[3];
  };
  // The converted values come from params 2, 6 and 7, in that order: for the first preset 65 gives
  // 118, 50 gives 176 and 92 gives 26987. Presets with equal parameters share the result, as the
  // three with a last value of 90 do.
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
  // Majors 1 to 10 with minors 0 and 1 make twenty slots. Those without a section still exist, but
  // are neither configured nor filled.
  for (unsigned major = 1; major <= 10; ++major)
    for (unsigned minor = 0; minor <= 1; ++minor) {
      if (major == 1 && minor == 0) continue;
      const VoiceSlot* other = table.slot(major, minor);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->configured, 0u);
      for (const VoicePreset& p : other->presets) EXPECT_EQ(p.defined, 0u);
    }
  // Major 0, major 11 and minor 2 lie just outside the table and give null, not a neighbouring
  // slot. The last slot, 10.1, has index 19.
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
  // Only lines that are read and fail are reported. The absent Voice5, the ninth voice and the
  // sections that name no language in the table leave no error.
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
  // Blanks and tabs may lead, separate and trail, and a plus sign is accepted.
  EXPECT_TRUE(readIntegers("  1\t-2 +3  ", 3, out));
  EXPECT_EQ(out, (std::vector<std::int32_t>{1, -2, 3}));
  // Reading stops after the count asked for, so "junk" does no harm. Both ends of the 32-bit range
  // fit, and one above the upper end is refused below.
  EXPECT_TRUE(readIntegers("-2147483648 2147483647 junk", 2, out));
  EXPECT_FALSE(readIntegers("2147483648", 1, out));
  EXPECT_FALSE(readIntegers("1 2", 3, out));
  // A sign without digits is no integer, and "2x" below is refused whole instead of being read as
  // 2.
  EXPECT_FALSE(readIntegers("1 - 3", 3, out));
  EXPECT_FALSE(readIntegers("1 2x 3", 3, out));
  EXPECT_FALSE(readIntegers("", 1, out));
}

// A stand-in for the engine library: counts what the registry does with its engines.
struct FakeEngines {
  // The binding holds plain function pointers with no object behind them, so the counts are static
  // and shared by the tests. A test that reads them calls reset first.
  static inline int made = 0, opened = 0, terminated = 0, released = 0;
  static inline bool openFails = false;
  // Lends its addresses as engine pointers. The functions here never look through them, so one
  // byte each is enough; after four engines the addresses repeat.
  static inline char storage[4];

  static void reset() { made = opened = terminated = released = 0, openFails = false; }
  static int getRomObject(int operation, void** out) {
    *out = nullptr;
    // Only operation 2 hands out an object. The others answer 0 and leave the null written above.
    if (operation != 2) return 0;
    *out = &storage[made++ % 4];
    return 1;
  }
  // Counts the attempt even when it is told to fail; 0 means opened and 1 means failed.
  static int open(LanguageEngine*) { return ++opened, openFails ? 1 : 0; }
  static void terminate(LanguageEngine*) { ++terminated; }
  static void release(LanguageEngine*) { ++released; }
  // The binding is a static local, so the pointer stays valid for as long as a registry keeps it.
  static const BuiltinEngineBinding* binding() {
    static const BuiltinEngineBinding b{&getRomObject, &open, &terminate, &release};
    return &b;
  }
};

TEST(LanguageRegistry, BuiltinTextGivesOneEntryForLanguageOne) {
  FakeEngines::reset();
  {
    // The registry lives in an inner block so that its destructor has run before the last two
    // counts are checked.
    LanguageRegistry registry(IniReader(), FakeEngines::binding());
    EXPECT_EQ(registry.highestMajor(), 1u);
    EXPECT_EQ(registry.minorCount(), 1u);
    // The major number is in the upper half of the word and the minor in the lowest byte. These
    // are 2.0, 1.1, 0.0 and 11.0, each outside a table of one major and one minor.
    for (std::uint32_t word : {2u * 65536, 65536u + 1, 0u, 11u * 65536}) {
      const LanguageRecord record = makeLanguageRecord(word);
      EXPECT_FALSE(registry.valid(record)) << word;
      EXPECT_EQ(registry.find(record), nullptr);
      EXPECT_EQ(registry.flagsOf(record), 63u);
      EXPECT_EQ(registry.engineOf(record), nullptr);
    }

    // 1.0 with third number 1 is a valid record but has no built-in engine.
    EXPECT_EQ(registry.engineOf(makeLanguageRecord(65792)), nullptr);
    // The record above is 65536 + 256, which puts the third number in the second lowest byte. None
    // of the requests up to here has obtained an object from the library.
    EXPECT_EQ(FakeEngines::made, 0);

    const LanguageRecord one = makeLanguageRecord(65536);
    LanguageEngine* engine = registry.engineOf(one);
    ASSERT_NE(engine, nullptr);
    // The second request gives the engine already made, so the counts below stay at one.
    EXPECT_EQ(registry.engineOf(one), engine);
    EXPECT_EQ(FakeEngines::made, 1);
    EXPECT_EQ(FakeEngines::opened, 1);
    // The registry hands out its general entry type; the cast shows that engineOf has put a
    // BuiltinEngine in the slot.
    auto* entry = dynamic_cast<BuiltinEngine*>(registry.find(one));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name(), "Static Engine ENU");
    // The text's 0x0000003f equals the 63 given for records without an entry, so this check cannot
    // tell the two apart. The section test further down uses a different value.
    EXPECT_EQ(registry.flagsOf(one), 0x3Fu);

    // Removing the entry must also terminate and release its engine, once each.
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
  // An engine that fails to open is still terminated and released, so the object obtained from the
  // library is given back. The entry itself stays in the registry.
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
  // The sizes come from the largest numbers in any section, not from the last section: 6.1 gives
  // major 6 and, counting minor 0, two minors. The non-numeric section adds nothing.
  EXPECT_EQ(registry.highestMajor(), 6u);
  EXPECT_EQ(registry.minorCount(), 2u);

  auto insert = [&](std::uint32_t word) {
    return registry.insert(makeLanguageRecord(word), std::make_unique<RegistryEntry>());
  };
  EXPECT_TRUE(insert(2 * 65536));
  // The value is read as hexadecimal: 0x101 is 257, which differs from the default of 63.
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(2 * 65536)), 0x101u);
  EXPECT_TRUE(insert(6 * 65536 + 1));
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(6 * 65536 + 1)), 63u);  // not hexadecimal
  EXPECT_TRUE(insert(4 * 65536));
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(4 * 65536)), 63u);  // no key
  EXPECT_TRUE(insert(1 * 65536 + 1));                               // no section at all
  EXPECT_EQ(registry.flagsOf(makeLanguageRecord(65536 + 1)), 63u);
  // One past the highest major, and below it one past the last minor: insert refuses both.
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
