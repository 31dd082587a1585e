// The speech output's built-in configuration: the text itself, the ini reader over it, the voice
// table read from it at start-up and the per-thread registry of language engines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace miravel::tts {

// The configuration text carried by the program: lines ending with a NUL byte, a newline after the
// last line of each section, the byte 255 at the end.
const unsigned char* builtinConfigText();
std::size_t builtinConfigTextLength();

inline constexpr std::uint32_t kDefaultCallbackFlags = 63;
// Tests the flags VALUE in MASK (such as the callback flags): 1 when MASK AND VALUE is above 0 as a
// signed number.
inline int bitTest(std::uint32_t mask, std::uint32_t value) { return static_cast<std::int32_t>(mask & value) > 0; }
inline constexpr std::uint32_t kBuiltinLanguageWord = 65536;  // language 1.0

// A line of a configuration text that could not be read; the line is left out, nothing else.
struct ConfigError {
  std::size_t line = 0;  // 1-based
  std::string message;   // "line N: ..."
};

// Every answer comes from an index of the text's sections and keys, made once for the built-in text and
// once for each other text a reader is made over (copies share it); the text must not change while a
// reader over it lives. The answers are those of a walk over the text line by line.
class IniReader {
 public:
  IniReader();  // bound to the built-in text
  IniReader(const unsigned char* text, std::size_t length);

  // The first section line (its name in square brackets) or null; the cursor moves past the "]".
  const char* firstSection();
  // The section line after the current section, or null.
  const char* nextSection();
  // The value of KEY in section SECTION (name without brackets): the text after "=" up to the line
  // end, or nothing when the section or the key is missing.
  std::optional<std::string_view> getValue(std::string_view section, std::string_view key) const;

  // The name between the brackets of a section line answered above (empty when malformed).
  std::string_view sectionName(const char* sectionLine) const;
  // The 1-based line number of a position inside the text.
  std::size_t lineOf(const char* position) const;

  const unsigned char* text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  // The key lines of a section: from the line after its name to its end.
  struct Section {
    std::size_t from;
    std::size_t to;
  };
  // Nothing when the section is missing or has no key lines.
  std::optional<Section> section(std::string_view name) const;
  std::optional<std::string_view> getValue(const Section& section, std::string_view key) const;

  bool atEnd(std::size_t pos) const { return pos >= length_ || text_[pos] == 255; }
  bool isLineEnd(std::size_t pos) const { return pos < length_ && (text_[pos] == 0 || text_[pos] == '\n'); }
  std::size_t lineAfter(std::size_t pos, std::size_t to) const;
  std::size_t keyEnd(std::size_t lineStart) const;
  std::size_t findLine(std::string_view searched, std::size_t from, std::size_t to) const;
  std::optional<std::size_t> sectionEnd(std::size_t from) const;
  const char* sectionFrom(std::size_t from);
  const char* walkNextSection();

  struct Index;
  IniReader(const unsigned char* text, std::size_t length, std::shared_ptr<const Index> index)
      : text_(text), length_(text ? length : 0), index_(std::move(index)) {}
  static std::shared_ptr<const Index> makeIndex(const unsigned char* text, std::size_t length);
  static std::shared_ptr<const Index> indexOf(const unsigned char* text, std::size_t length);

  const unsigned char* text_;
  std::size_t length_;
  std::size_t cursor_ = 0;
  std::shared_ptr<const Index> index_;  // null only when it could not be made: the text is walked then
};

// One voice: a preset of the voice table, the active voice of an instance or a user voice.
struct VoicePreset {
  char name[32] = {};
  std::int32_t params[8] = {};  // vg vh vb vf vr vy vs vv
  std::uint32_t defined = 0;
  std::int32_t converted[3] = {};  // vb, vs and vv in physical units
};

// The names of the eight presets, by position 1..8; anything else gives "".
const char* voicePresetName(unsigned position);
// Fills a preset's converted values from its voice parameters 2, 6 and 7.
void deriveConvertedValues(VoicePreset& preset);

struct VoiceSlot {
  std::uint32_t configured = 0;
  std::array<VoicePreset, 8> presets{};
};

// The language's voice presets, for majors 1..10 and minors 0..1.
class VoiceTable {
 public:
  static constexpr int kSlots = 20;

  explicit VoiceTable(IniReader reader);

  // (major - 1) x 2 + minor, or -1 outside majors 1..10 and minors 0..1.
  static int slotIndex(unsigned major, unsigned minor);
  const VoiceSlot* slot(unsigned major, unsigned minor) const;
  const std::vector<ConfigError>& errors() const { return errors_; }

 private:
  void readSection(IniReader& reader, std::string_view name);

  std::array<VoiceSlot, kSlots> slots_{};
  std::vector<ConfigError> errors_;
};

// The voice table of the built-in text, built once.
const VoiceTable& voiceTable();

// A language: its word (major x 65536 + third x 256 + minor) and its text "major.minor".
struct LanguageRecord {
  std::uint32_t word = 0;
  char text[13] = {};

  unsigned major() const { return (word >> 16) & 0xFF; }
  unsigned minor() const { return word & 0xFF; }
  unsigned third() const { return (word >> 8) & 0xFF; }
  std::string_view name() const;  // the text up to its NUL
};

class LanguageEngine;  // the engine object over one rule program

// How the registry reaches the built-in engine: its entry function and the three engine operations
// the registry uses. The built-in engine's binding (builtinEngineBinding, miravel/tts/engine/
// language_engine.h) is installed by its first use unless another one was installed before, as a test may.
struct BuiltinEngineBinding {
  int (*getRomObject)(int operation, void** out) = nullptr;  // operation 2 answers a LanguageEngine
  int (*open)(LanguageEngine* engine) = nullptr;             // 0 success
  void (*terminate)(LanguageEngine* engine) = nullptr;
  void (*release)(LanguageEngine* engine) = nullptr;
};

// A registry entry: something kept per language.
class RegistryEntry {
 public:
  virtual ~RegistryEntry() = default;
  virtual LanguageEngine* engine() const { return nullptr; }

  std::uint32_t callbackFlags = kDefaultCallbackFlags;
};

// An engine library. No library is ever loaded here: the handle stays null.
class LanguageLibrary {
 public:
  void* handle() const { return handle_; }
  void* lookup(std::string_view name) const;
  void close();

 private:
  void* handle_ = nullptr;
};

// The registry entry of the engine built into the program.
class BuiltinEngine : public RegistryEntry {
 public:
  static constexpr const char* kName = "Static Engine ENU";

  explicit BuiltinEngine(const BuiltinEngineBinding* binding);
  ~BuiltinEngine() override;
  BuiltinEngine(const BuiltinEngine&) = delete;
  BuiltinEngine& operator=(const BuiltinEngine&) = delete;

  LanguageEngine* engine() const override { return engine_; }
  const char* name() const { return kName; }

 private:
  const BuiltinEngineBinding* binding_;
  std::unique_ptr<LanguageLibrary> library_;
  LanguageEngine* engine_ = nullptr;
};

class LanguageRegistry {
 public:
  // BINDING makes the engine of language 1.0 (null: no engine is made).
  LanguageRegistry(IniReader reader, const BuiltinEngineBinding* binding);
  ~LanguageRegistry();
  LanguageRegistry(const LanguageRegistry&) = delete;
  LanguageRegistry& operator=(const LanguageRegistry&) = delete;

  bool valid(const LanguageRecord& record) const;
  RegistryEntry* find(const LanguageRecord& record) const;
  // Stores ENTRY for a valid record (with the section's callback flags); an invalid record destroys it.
  bool insert(const LanguageRecord& record, std::unique_ptr<RegistryEntry> entry);
  void remove(const LanguageRecord& record);
  LanguageEngine* engineOf(const LanguageRecord& record);
  std::uint32_t flagsOf(const LanguageRecord& record) const;

  unsigned highestMajor() const { return highestMajor_; }
  unsigned minorCount() const { return minorCount_; }
  const IniReader& reader() const { return reader_; }

 private:
  IniReader reader_;
  const BuiltinEngineBinding* binding_;
  unsigned highestMajor_ = 0;
  unsigned minorCount_ = 0;
  std::vector<std::unique_ptr<RegistryEntry>> entries_;
};

// Reads up to COUNT whole integers separated by blanks from VALUE into OUT; false when fewer than COUNT
// pieces are integers that fit in 32 bits. Pieces after the first COUNT are not looked at.
bool readIntegers(std::string_view value, std::size_t count, std::vector<std::int32_t>& out);

}  // namespace miravel::tts
