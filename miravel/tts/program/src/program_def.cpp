// The English rule program's definition: nine streams, their fields, value names, record layouts,
// default records and predefined record heads.
#include <array>
#include <cstring>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

#include "english_tables.inc"

using namespace names;

// The inp key's value names are the program's generated character table.
const FieldDesc kInpKeyedFields[] = {
    {"name", kD, kInpNames, 207, kKindEnum8, 1, 3}, kInpFields[1], kInpFields[2], kInpFields[3], kInpFields[4]};

// Default records: the value of each field, by field number, laid out into the record bytes below.
struct Defaults {
  // Starts as zeros, so a field that isn't listed defaults to 0.
  std::array<std::uint8_t, kMaxRecordSize> bytes{};
  // Uses a temporary stream description so that fieldSet does the packing; the default bytes then
  // follow the same field layout as records written at run time.
  Defaults(const FieldDesc* fields, int n, std::initializer_list<std::pair<int, std::int32_t>> values) {
    StreamDesc probe{};
    probe.fields = fields;
    probe.fieldCount = n;
    for (auto [field, value] : values) fieldSet(probe, field, bytes.data(), value);
  }
};

// Holds the default records, the stream table and the definition in one object whose parts point
// into each other. A copy would still point into the original, so it has to stay where it was
// built.
struct EnglishProgram {
  // Shared by the streams whose fields all default to 0, such as morph and syllable; the field
  // list given here doesn't matter because no value is set.
  Defaults zero{kCharCountFields, 1, {}};
  Defaults inp{kInpFields, 5, {{2, 1}}};
  Defaults phone{kPhoneFields, 12, {{2, 1}, {3, 1}, {4, 10}, {5, 8}, {6, 3}}};
  Defaults word{kWordFields, 12, {{9, 1}}};
  Defaults klatt{kKlattFields,
                 15,
                 {{1, 100},
                  {2, 100},
                  {3, 11025},
                  {5, 50},
                  {8, 202},
                  {9, 30},
                  {10, 1189},
                  {11, -9999},
                  {12, -9999},
                  {13, -9999},
                  {14, -9999}}};
  // Declared after the default records and before def: members are built in this order, and the
  // rows take the addresses of the records' bytes.
  StreamDesc streams[kEnglishStreamCount];
  ProgramDef def{streams, kEnglishStreamCount};

  // A row's position is its stream number, which is how the program looks streams up, so rows
  // can't be reordered on their own.
  EnglishProgram()
      : streams{
            {"char_count", kCharCountFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false,
             false},
            {"inp", kInpKeyedFields, 5, 5, inp.bytes.data(), kInpHeads, 207, 3, 3, false, true, '|', '|', false, false},
            {"phone", kPhoneFields, 12, 14, phone.bytes.data(), kPhoneHeads, 53, 8, 8, false, true, '\'', '\'', false,
             false},
            {"morph", kMorphFields, 3, 3, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
            {"word", kWordFields, 12, 16, word.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
            {"inton_phr", kIntonFields, 7, 10, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false,
             false},
            {"klatt", kKlattFields, 15, 32, klatt.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false,
             false},
            {"syllable", kSyllableFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false,
             true},
            {"Ms", kMsFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', true, true},
        } {}
};

}  // namespace

// Built on the first call and shared by the program instances, which keep a pointer to it; the
// object lives until the program ends.
const ProgramDef& englishProgramDef() {
  static const EnglishProgram program;
  return program.def;
}

}  // namespace miravel::tts
