// The static definition of a rule program as the runtime sees it: streams, their fields, value names,
// record layouts, default records and predefined record heads. Nothing here is per instance.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace miravel::tts {

// Kinds shared by fields, variables and operands. 0 and above: a record of that stream.
enum ValueKind : std::int16_t {
  kKindPosition = -6,
  kKindShort = -4,   // signed 16-bit number
  kKindLong = -3,    // signed 32-bit number
  kKindEnum16 = -2,  // enumeration value held in 16 bits
  kKindEnum8 = -1,   // enumeration value held in one byte
};

// Largest number of streams and largest token record any program may have.
constexpr int kMaxStreams = 9;
constexpr int kMaxRecordSize = 32;

struct FieldDesc {
  const char* name;
  const char* format;             // printf format of a numeric value
  const char* const* valueNames;  // value names of an enumerated field, or null
  std::int16_t valueCount;        // number of value names (0 for a numeric field)
  std::int16_t kind;              // kKindEnum8, kKindEnum16, kKindLong or kKindShort
  std::uint8_t isKey;             // set on field 0 only
  std::uint8_t offset;            // byte offset of the field inside the record
};

struct StreamDesc {
  const char* name;
  const FieldDesc* fields;  // in field-number order; field 0 is the key
  int fieldCount;
  int recordSize;
  const std::uint8_t* defaultRecord;      // recordSize bytes
  const std::uint8_t* predefinedRecords;  // one head per key value, or null
  int predefinedCount;                    // number of heads
  int predefinedStride;                   // bytes between two heads
  int predefinedLength;                   // leading record bytes a head covers
  bool initialToken;                      // a reset inserts one default token
  bool textStream;                        // tokens can be made one per character
  char openQuote, closeQuote;             // enclose a token name of several characters in token text
  bool timeStream;                        // numeric keys are milliseconds
  bool sumKeysOnJoin;                     // removing a boundary between two tokens adds their keys
};

struct ProgramDef {
  const StreamDesc* streams;
  int streamCount;
};

// Width in bytes of a field of the given kind.
int fieldWidth(std::int16_t kind);

// The location of field `field` inside a record of stream `s`.
std::uint8_t* fieldAddress(const StreamDesc& s, int field, std::uint8_t* record);
const std::uint8_t* fieldAddress(const StreamDesc& s, int field, const std::uint8_t* record);

// Copies the field's width from `value` into the record's field.
void fieldStore(const StreamDesc& s, int field, std::uint8_t* record, const void* value);

// Reads a field as a signed 32-bit number (short numbers sign-extended, enumerations unsigned). Inline:
// the rules read fields at nearly every step.
inline std::int32_t fieldGet(const StreamDesc& s, int field, const std::uint8_t* record) {
  const std::uint8_t* p = record + s.fields[field].offset;
  switch (s.fields[field].kind) {
    case kKindEnum8: return *p;
    case kKindEnum16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case kKindShort: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case kKindLong: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: return 0;
  }
}
// Writes a number into a field at its width (narrowing keeps the low bits).
void fieldSet(const StreamDesc& s, int field, std::uint8_t* record, std::int32_t value);

// Field number by name, or -1.
int findField(const StreamDesc& s, std::string_view name);
// Stream number by name, or -1.
int findStream(const ProgramDef& def, std::string_view name);
// The first value index whose name matches, or -1.
int findValueName(const FieldDesc& f, std::string_view name);

}  // namespace miravel::tts
