// The built-in configuration text, its reader, the voice table and the language registry.
#include "miravel/tts/config/config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "miravel/tts/config/param_ranges.h"
#include "miravel/tts/config/version.h"

namespace miravel::tts {

namespace {

// Compiled by the build from data/config.ini.
const unsigned char kConfigText[] = {
#include "config_text.inc"
};

std::string lineMessage(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

const unsigned char* builtinConfigText() { return kConfigText; }
std::size_t builtinConfigTextLength() { return sizeof kConfigText; }

// ---------------------------------------------------------------------------------------------------
// IniReader

// The answers of the walks over one text, found once. `sections` lists the section lines in the order
// firstSection and nextSection give them, each with the cursor it leaves. `areas` holds, for every name
// a section search finds a line for, that section's key lines (none when it has none) and for every key
// one of those lines starts with, the value getValue answers.
struct IniReader::Index {
  // Offsets from the start of the text. The cursor is where the walk stood after the section line,
  // and nextSection looks a step up by it.
  struct Step {
    std::size_t line;
    std::size_t cursor;
  };
  using Values = std::unordered_map<std::string_view, std::optional<std::string_view>>;
  std::vector<Step> sections;
  // Names, keys and values are views into the text itself, so the text must outlive the index and
  // everything answered from it. A name mapped to nullopt has a section line but no lines below
  // it; getValue answers nothing for it, just as for a missing name.
  std::unordered_map<std::string_view, std::optional<Values>> areas;
};

namespace {

// A name or key with one of these bytes would be found by the walk across a line's end or its "=", where
// no key of the index stands; such a look-up walks the text itself.
bool indexable(std::string_view s) {
  // For a line "A=1=2" the walk finds key "A=1" with value "2", while the index knows only key "A"
  // with value "1=2".
  for (const char c : s)
    if (c == '=' || c == 0 || c == '\n' || static_cast<unsigned char>(c) == 255) return false;
  return true;
}

}  // namespace

IniReader::IniReader() : IniReader(kConfigText, sizeof kConfigText) {}

// A null text gets length 0, so that no walk reads from it. index_ is built from text_ and
// length_, so both must be initialized before it; the order is that of the class's declaration,
// not of this list.
IniReader::IniReader(const unsigned char* text, std::size_t length)
    : text_(text), length_(text ? length : 0), index_(indexOf(text_, length_)) {}

std::shared_ptr<const IniReader::Index> IniReader::indexOf(const unsigned char* text, std::size_t length) {
  try {
    // The built-in text is recognised by its address, not its content: a copy of it elsewhere gets
    // an index of its own.
    if (text == kConfigText && length == sizeof kConfigText) {
      // Made by the first reader of the program (the voice table's, before main) and read by every one;
      // never destroyed, as a reader may still be made while the program ends.
      static const auto* builtin = new std::shared_ptr<const Index>(makeIndex(text, length));
      return *builtin;
    }
    // An index of another text is not shared here; each such reader constructed builds one.
    return makeIndex(text, length);
  } catch (const std::bad_alloc&) {
    return nullptr;  // this reader walks the text; a later one tries again
  }
}

std::shared_ptr<const IniReader::Index> IniReader::makeIndex(const unsigned char* text, std::size_t length) {
  auto index = std::make_shared<Index>();
  // The null index makes each look-up below take the walking path. A walker with an index would
  // need the very one being made.
  IniReader walker(text, length, nullptr);  // answers by walking the text
  const unsigned char* const bytes = walker.text_;
  for (const char* line = walker.firstSection(); line; line = walker.walkNextSection())
    index->sections.push_back(
        {static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(line) - bytes), walker.cursor_});

  // Every key a line starts with that a search can find: a section search finds "[" name "]" on any line
  // of the text, a key search any line of the section's area.
  auto keyOf = [&](std::size_t pos) -> std::optional<std::string_view> {
    // A key that runs into the end of the text is refused because findLine needs a "=", a zero
    // byte or a newline after the key.
    const std::size_t end = walker.keyEnd(pos);
    if (end == pos || walker.atEnd(end)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes + pos), end - pos);
  };
  // Goes over every line, not just the section steps: a "[x]" line with no blank line before it is
  // not a step of the walk, yet section("x") finds it.
  for (std::size_t pos = 0; pos < walker.length_ && !walker.atEnd(pos); pos = walker.lineAfter(pos, walker.length_)) {
    const std::optional<std::string_view> key = keyOf(pos);
    if (!key || key->size() < 2 || key->front() != '[' || key->back() != ']') continue;
    const std::string_view name = key->substr(1, key->size() - 2);
    // section() answers for the first line with the name, so a repeated section adds nothing.
    if (index->areas.count(name)) continue;
    const std::optional<Section> area = walker.section(name);
    // The entry is created before the test for an area, so that a section without lines is still
    // recorded, as nullopt.
    std::optional<Index::Values>& values = index->areas[name];
    if (!area) continue;
    values.emplace();
    for (std::size_t at = area->from; at < area->to && !walker.atEnd(at); at = walker.lineAfter(at, area->to)) {
      const std::optional<std::string_view> k = keyOf(at);
      // The first line with a key wins, as it does in findLine. A key line without "=" is stored
      // with nullopt, which getValue hands on as no value.
      if (k && !values->count(*k)) values->emplace(*k, walker.getValue(*area, *k));
    }
  }
  return index;
}

// Answers the start of the next line, but does not step past TO or the end of the text. One
// line-end byte is skipped at a time, so an empty line counts as a line of its own.
std::size_t IniReader::lineAfter(std::size_t pos, std::size_t to) const {
  while (pos < to && !atEnd(pos) && !isLineEnd(pos)) ++pos;
  if (pos < to && isLineEnd(pos)) ++pos;
  return pos;
}

std::size_t IniReader::keyEnd(std::size_t lineStart) const {
  std::size_t end = lineStart;
  while (!atEnd(end) && !isLineEnd(end) && text_[end] != '=') ++end;
  return end;
}

// Finds the first line in [from, to) that begins with the searched bytes and has "=", a zero byte
// or a newline right after them, so "Voice1" does not match "Voice10=". A lone "[" matches any
// line that begins with it. When nothing matches, the answer is where the search stopped, so
// callers must compare it with TO or test atEnd.
std::size_t IniReader::findLine(std::string_view searched, std::size_t from, std::size_t to) const {
  const bool anySection = searched == "[";
  std::size_t pos = from;
  for (; pos < to && !atEnd(pos); pos = lineAfter(pos, to)) {
    if (anySection) {
      if (text_[pos] == '[') return pos;
    } else if (pos + searched.size() < length_ && std::memcmp(text_ + pos, searched.data(), searched.size()) == 0) {
      // Exists because the condition above keeps pos + size below length_.
      const unsigned char after = text_[pos + searched.size()];
      if (after == '=' || after == 0 || after == '\n') return pos;
    }
  }
  // A search may start one past the end, after a section that ended at length_; the cap keeps the
  // answer a valid position to test.
  return pos < length_ ? pos : length_;
}

// A section ends at the line end that is followed by a newline, the end byte 255 or the end of the
// text. The answer is the position of that line end. Meeting 255 first means the last line was not
// closed, or the search began at the end; then there is no answer.
std::optional<std::size_t> IniReader::sectionEnd(std::size_t from) const {
  for (std::size_t i = from;; ++i) {
    // A text that stops without its end byte ends its last section where it stops.
    if (i >= length_) return length_;
    if (text_[i] == 255) return std::nullopt;
    if (isLineEnd(i) && (i + 1 >= length_ || text_[i + 1] == '\n' || text_[i + 1] == 255)) return i;
  }
}

const char* IniReader::sectionFrom(std::size_t from) {
  const std::size_t line = findLine("[", from, length_);
  // cursor_ is left as it was, so asking again after the last section gives null again.
  if (atEnd(line)) return nullptr;
  std::size_t pos = line;
  while (!atEnd(pos) && !isLineEnd(pos)) {
    // Only a "]" that closes the line ends the name; one in the middle, as in "[a]b]", is passed
    // over.
    if (text_[pos] == ']' && (pos + 1 >= length_ || isLineEnd(pos + 1) || text_[pos + 1] == 255)) {
      ++pos;
      break;
    }
    ++pos;
  }
  // The cursor rests on the line end of the section line, so sectionEnd also sees a blank line
  // directly below it. Otherwise an empty section would swallow the one after it.
  cursor_ = pos;
  return reinterpret_cast<const char*>(text_ + line);
}

const char* IniReader::firstSection() {
  if (!index_) return sectionFrom(0);
  if (index_->sections.empty()) return nullptr;
  cursor_ = index_->sections.front().cursor;
  return reinterpret_cast<const char*>(text_ + index_->sections.front().line);
}

const char* IniReader::nextSection() {
  if (index_) {
    const std::vector<Index::Step>& steps = index_->sections;
    // Each step has a different cursor, as each lies at the end of its own line, so at most one
    // step matches.
    const auto at = std::find_if(steps.begin(), steps.end(), [&](const Index::Step& s) { return s.cursor == cursor_; });
    // A cursor no section left (before firstSection) is walked from.
    if (at != steps.end()) {
      if (at + 1 == steps.end()) return nullptr;
      cursor_ = (at + 1)->cursor;
      return reinterpret_cast<const char*>(text_ + (at + 1)->line);
    }
  }
  return walkNextSection();
}

// Leaves the current section at its blank line before looking for the next "[". A line that starts
// with "[" inside a section, with no blank line before it, is therefore not visited.
const char* IniReader::walkNextSection() {
  const std::optional<std::size_t> end = sectionEnd(cursor_);
  if (!end) return nullptr;
  return sectionFrom(*end + 1);
}

// The area runs from the line after the section line to the line end that closes the section. That
// last line end is not part of the area, but it is still in the text, so the last value can be
// read up to it.
std::optional<IniReader::Section> IniReader::section(std::string_view name) const {
  std::string searched;
  searched.reserve(name.size() + 2);
  searched.append("[").append(name).append("]");
  const std::size_t line = findLine(searched, 0, length_);
  if (atEnd(line)) return std::nullopt;
  const std::optional<std::size_t> end = sectionEnd(line);
  if (!end) return std::nullopt;
  std::size_t areaStart = line;
  while (areaStart < *end && !isLineEnd(areaStart)) ++areaStart;
  ++areaStart;
  // When the section line is itself followed by a blank line, its line end is the section's end
  // and the area would start beyond it.
  if (areaStart > *end) return std::nullopt;
  return Section{areaStart, *end};
}

// Both overloads answer a view into the text, so the caller may pass its data() to lineOf but must
// not keep it longer than the text.
std::optional<std::string_view> IniReader::getValue(std::string_view section, std::string_view key) const {
  if (key.empty()) return std::nullopt;
  if (index_ && indexable(section) && indexable(key)) {
    const auto area = index_->areas.find(section);
    if (area == index_->areas.end() || !area->second) return std::nullopt;
    const auto value = area->second->find(key);
    // The stored value may itself be nullopt, for a key line without "=".
    return value == area->second->end() ? std::nullopt : value->second;
  }
  // Reached when the index could not be allocated or the name or key cannot be looked up in it.
  const std::optional<Section> area = this->section(section);
  if (!area) return std::nullopt;
  return getValue(*area, key);
}

std::optional<std::string_view> IniReader::getValue(const Section& area, std::string_view key) const {
  // An empty key would match a blank line or a line that starts with "=".
  if (key.empty()) return std::nullopt;
  const std::size_t found = findLine(key, area.from, area.to);
  if (found >= area.to || atEnd(found) || isLineEnd(found)) return std::nullopt;
  // A key line without "=" has no value (the next line's value is not taken for it).
  const std::size_t equals = found + key.size();
  if (text_[equals] != '=') return std::nullopt;
  std::size_t valueEnd = equals + 1;
  while (!atEnd(valueEnd) && !isLineEnd(valueEnd)) ++valueEnd;
  // A value must be closed by a line end; one cut off by the end byte is not answered.
  if (!isLineEnd(valueEnd)) return std::nullopt;
  // "Key=" gives an empty view, which differs from no value. Blanks after the "=" are kept.
  return std::string_view(reinterpret_cast<const char*>(text_ + equals + 1), valueEnd - equals - 1);
}

// SECTIONLINE must point into this reader's text, as the walk's answers do. A line that is not
// wholly "[name]" gives an empty name, and so does "[]"; callers cannot tell the two apart.
std::string_view IniReader::sectionName(const char* sectionLine) const {
  if (!sectionLine) return {};
  const std::size_t start = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(sectionLine) - text_);
  std::size_t end = start;
  while (!atEnd(end) && !isLineEnd(end)) ++end;
  // The length test keeps a single character from being taken for both brackets.
  if (end - start < 2 || text_[start] != '[' || text_[end - 1] != ']') return {};
  return std::string_view(sectionLine + 1, end - start - 2);
}

// Counts from 1 by scanning from the start of the text, with a zero byte and a newline each ending
// a line. The cost grows with the position, so it is used for error reports.
std::size_t IniReader::lineOf(const char* position) const {
  const auto* end = reinterpret_cast<const unsigned char*>(position);
  std::size_t line = 1;
  for (const unsigned char* p = text_; p < end && p < text_ + length_; ++p)
    if (*p == 0 || *p == '\n') ++line;
  return line;
}

// Reads the first COUNT integers and ignores whatever follows them: "1 2 3" with a count of 2
// gives 1 and 2. On failure OUT holds the pieces read before the bad one, so callers must not use
// it.
bool readIntegers(std::string_view value, std::size_t count, std::vector<std::int32_t>& out) {
  out.clear();
  const char* at = value.data();
  const char* const end = at + value.size();
  while (out.size() < count) {
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    if (at == end) return false;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    // A piece is a sign and at most ten digits, up to the next blank.
    std::int64_t number = 0;
    const char* const digits = at;
    for (; at != end && *at != ' ' && *at != '\t'; ++at) {
      // The limit of ten digits keeps the 64-bit sum from overflowing. Leading zeros count as
      // digits too.
      if (*at < '0' || *at > '9' || at - digits == 10) return false;
      number = number * 10 + (*at - '0');
    }
    // A sign with no digit after it is refused.
    if (at == digits) return false;
    if (negative) number = -number;
    // Ten digits can still exceed 32 bits: "2147483648" fails here, "-2147483648" passes.
    if (number < INT32_MIN || number > INT32_MAX) return false;
    out.push_back(static_cast<std::int32_t>(number));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Voice presets and the voice table

const char* voicePresetName(unsigned position) {
  static const char* const kNames[8] = {"Adult Male 1", "Adult Female 1", "Child 1",          "Adult Male 2",
                                        "Adult Male 3", "Adult Female 2", "Elderly Female 1", "Elderly Male 1"};
  return position >= 1 && position <= 8 ? kNames[position - 1] : "";
}

// Must run again whenever params changes. The conversion clamps its input, but params keeps the
// number as configured.
void deriveConvertedValues(VoicePreset& preset) {
  preset.converted[0] = convertParamValue(1, 2, preset.params[2]);
  preset.converted[1] = convertParamValue(1, 6, preset.params[6]);
  preset.converted[2] = convertParamValue(1, 7, preset.params[7]);
}

// READER is the table's own copy, so the walk does not move the caller's cursor.
VoiceTable::VoiceTable(IniReader reader) {
  for (const char* line = reader.firstSection(); line; line = reader.nextSection()) {
    const std::string_view name = reader.sectionName(line);
    if (name.empty()) {
      errors_.push_back({reader.lineOf(line), lineMessage(reader.lineOf(line), "a section line must be [name]")});
      continue;
    }
    if (name == "LanguageIndependent") continue;
    readSection(reader, name);
  }
}

// Two slots for each major version: 1.0 is 0, 1.1 is 1, 3.1 is 5 and 10.1 is 19. slots_ must have
// room for all of them.
int VoiceTable::slotIndex(unsigned major, unsigned minor) {
  if (major < 1 || major > 10 || minor > 1) return -1;
  return static_cast<int>((major - 1) * 2 + minor);
}

// A slot is answered for any version in range, even one the text does not have; its configured
// field tells the difference.
const VoiceSlot* VoiceTable::slot(unsigned major, unsigned minor) const {
  const int index = slotIndex(major, minor);
  return index < 0 ? nullptr : &slots_[index];
}

void VoiceTable::readSection(IniReader& reader, std::string_view name) {
  const std::string copy(name);
  int a = 0, b = 0;
  // Only tests that the name holds two numbers around a dot, with blanks allowed; the numbers used
  // come from readVersionTriple. Sections with other names are skipped without an error.
  if (std::sscanf(copy.c_str(), "%d . %d", &a, &b) != 2) return;
  std::uint8_t major = 0, minor = 0, third = 0;
  readVersionTriple(name, major, minor, third);
  const int index = slotIndex(major, minor);
  if (index < 0) return;
  // The third number does not choose the slot: "1.0" and "1.0.3" share slot 0, and a voice defined
  // in both keeps the values of the section read last.
  VoiceSlot& slot = slots_[index];
  slot.configured = 1;
  std::vector<std::int32_t> values;
  for (unsigned k = 1; k <= 8; ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "Voice%u", k);
    const std::optional<std::string_view> value = reader.getValue(name, key);
    // A missing voice is no error; its preset simply stays undefined.
    if (!value) continue;
    if (!readIntegers(*value, 8, values)) {
      const std::size_t line = reader.lineOf(value->data());
      errors_.push_back(
          {line, lineMessage(line, std::string(key) + " needs eight integers, has '" + std::string(*value) + "'")});
      continue;
    }
    VoicePreset& preset = slot.presets[k - 1];
    std::copy(values.begin(), values.end(), preset.params);
    // Needs params filled in first.
    deriveConvertedValues(preset);
    std::snprintf(preset.name, sizeof preset.name, "%s", voicePresetName(k));
    preset.defined = 1;
  }
}

// A local static is built on first use, so code that runs during static initialization can call
// this whatever the order of the source files.
const VoiceTable& voiceTable() {
  static const VoiceTable table{IniReader()};
  return table;
}

namespace {
// Built before the program's main function, like the rest of the static configuration.
[[maybe_unused]] const VoiceTable& gVoiceTableAtStart = voiceTable();
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Engine entries and the language registry

void* LanguageLibrary::lookup(std::string_view) const {
  // No library is ever loaded, so nothing can be found in one.
  return nullptr;
}

void LanguageLibrary::close() { handle_ = nullptr; }

BuiltinEngine::BuiltinEngine(const BuiltinEngineBinding* binding)
    : binding_(binding), library_(std::make_unique<LanguageLibrary>()) {
  // Without a usable binding the entry exists but has no engine.
  if (!binding_ || !binding_->getRomObject) return;
  void* object = nullptr;
  // The object starts as null, so a call that hands nothing back ends at the test below.
  binding_->getRomObject(2, &object);
  auto* engine = static_cast<LanguageEngine*>(object);
  if (!engine) return;
  if (binding_->open(engine) != 0) {
    // The engine that failed to open is given back here, since engine_ stays null and the
    // destructor will not do it.
    binding_->terminate(engine);
    binding_->release(engine);
    library_.reset();
    return;
  }
  // Set only after a successful open, so a non-null engine_ also proves that binding_ is not null.
  engine_ = engine;
}

// Calls through binding_, which must therefore outlive this entry. The engine is terminated before
// it is released.
BuiltinEngine::~BuiltinEngine() {
  if (engine_) {
    binding_->terminate(engine_);
    binding_->release(engine_);
  }
  if (library_) library_->close();
}

std::string_view LanguageRecord::name() const { return std::string_view(text, strnlen(text, sizeof text)); }

LanguageRegistry::LanguageRegistry(IniReader reader, const BuiltinEngineBinding* binding)
    : reader_(reader), binding_(binding) {
  // The walk uses a copy, so reader_'s own cursor stays where it was.
  IniReader walker = reader_;
  bool started = false;
  unsigned highestMinor = 0;
  for (const char* line = walker.firstSection(); line; line = walker.nextSection()) {
    const std::string_view name = walker.sectionName(line);
    if (!started) {
      // Sections such as [LanguageIndependent] are passed over.
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const LanguageRecord record = languageRecordFromSection(name);
      highestMajor_ = record.major();
      highestMinor = record.minor();
      started = true;
      continue;
    }
    // After the first language every section counts, whatever its name; one without leading digits
    // reads as 0.0 and raises neither maximum.
    const LanguageRecord record = languageRecordFromSection(name);
    highestMajor_ = std::max(highestMajor_, record.major());
    highestMinor = std::max(highestMinor, record.minor());
  }
  if (!started || highestMajor_ == 0) {
    highestMajor_ = 0;
    return;
  }
  // Minors start at 0, hence the one more.
  minorCount_ = highestMinor + 1;
  try {
    // One place for every pair up to the two maxima, found separately: sections 2.0 and 1.1 give 2
    // * 2 places, including one for 2.1, which no section names.
    entries_.resize(static_cast<std::size_t>(highestMajor_) * minorCount_);
  } catch (const std::bad_alloc&) {
    // With both at zero valid() refuses every record, so the empty vector is never indexed.
    highestMajor_ = 0;
    minorCount_ = 0;
  }
}

LanguageRegistry::~LanguageRegistry() = default;

// Guards each index into entries_. It tests the range only, not whether the text has a section for
// the version.
bool LanguageRegistry::valid(const LanguageRecord& record) const {
  return record.major() >= 1 && record.major() <= highestMajor_ && record.minor() < minorCount_;
}

RegistryEntry* LanguageRegistry::find(const LanguageRecord& record) const {
  if (!valid(record)) return nullptr;
  // With two minors, 2.1 is at (2 - 1) * 2 + 1 = 3. insert and remove use the same formula.
  return entries_[(record.major() - 1) * minorCount_ + record.minor()].get();
}

// Takes ownership in any case: a refused entry is destroyed on return, and an accepted one
// replaces and destroys the entry that was there. A null entry empties the place and still answers
// true.
bool LanguageRegistry::insert(const LanguageRecord& record, std::unique_ptr<RegistryEntry> entry) {
  if (!valid(record)) return false;
  std::uint32_t flags = kDefaultCallbackFlags;
  // The section is looked up by the record's text, so that text must be spelled as in the section
  // line.
  if (const std::optional<std::string_view> value = reader_.getValue(record.name(), "CallbackFlag")) {
    const std::string copy(*value);
    unsigned read = 0;
    // Hexadecimal, with or without "0x": "1F" and "0x1F" both give 31. Ten characters hold "0x"
    // and eight digits. Unreadable text leaves the default.
    if (std::sscanf(copy.c_str(), "%10x", &read) == 1) flags = read;
  }
  if (entry) entry->callbackFlags = flags;
  entries_[(record.major() - 1) * minorCount_ + record.minor()] = std::move(entry);
  return true;
}

void LanguageRegistry::remove(const LanguageRecord& record) {
  if (valid(record)) entries_[(record.major() - 1) * minorCount_ + record.minor()].reset();
}

// Makes the engine on the first request and keeps its entry. An entry whose engine failed to open
// stays too, so later calls do not try again until the entry is removed.
LanguageEngine* LanguageRegistry::engineOf(const LanguageRecord& record) {
  RegistryEntry* entry = find(record);
  if (!entry) {
    // Only language 1.0 has an engine, the one built into the program.
    if (record.word != kBuiltinLanguageWord) return nullptr;
    // Refused when the configuration's versions do not reach 1.0.
    if (!insert(record, std::make_unique<BuiltinEngine>(binding_))) return nullptr;
    entry = find(record);
  }
  return entry ? entry->engine() : nullptr;
}

std::uint32_t LanguageRegistry::flagsOf(const LanguageRecord& record) const {
  const RegistryEntry* entry = find(record);
  return entry ? entry->callbackFlags : kDefaultCallbackFlags;
}

}  // namespace miravel::tts
