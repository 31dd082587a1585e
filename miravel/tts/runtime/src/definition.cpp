/*
 * Finds streams, fields and value names by name and writes field values into a token's record. A
 * field lies at its offset in the record, and its kind fixes how many bytes it takes. The searches
 * give the first match or -1.
 */
#include "miravel/tts/runtime/definition.h"

#include <cstring>

namespace miravel::tts {

int fieldWidth(std::int16_t kind) {
  switch (kind) {
    case kKindEnum8: return 1;
    case kKindEnum16:
    case kKindShort: return 2;
    case kKindLong: return 4;
    default: return 0;
  }
}

std::uint8_t* fieldAddress(const StreamDesc& s, int field, std::uint8_t* record) {
  return record + s.fields[field].offset;
}

const std::uint8_t* fieldAddress(const StreamDesc& s, int field, const std::uint8_t* record) {
  return record + s.fields[field].offset;
}

// The value must already have the field's width; a kind of unknown width copies nothing.
void fieldStore(const StreamDesc& s, int field, std::uint8_t* record, const void* value) {
  std::memcpy(record + s.fields[field].offset, value, fieldWidth(s.fields[field].kind));
}

// A value too large for the field loses its high bits: 300 in a one-byte field is stored as 44.
// The copies through memcpy allow any offset, aligned or not.
void fieldSet(const StreamDesc& s, int field, std::uint8_t* record, std::int32_t value) {
  std::uint8_t* p = record + s.fields[field].offset;
  switch (s.fields[field].kind) {
    case kKindEnum8: *p = static_cast<std::uint8_t>(value); break;
    case kKindEnum16:
    case kKindShort: {
      auto v = static_cast<std::uint16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case kKindLong: std::memcpy(p, &value, 4); break;
    default: break;
  }
}

int findField(const StreamDesc& s, std::string_view name) {
  for (int i = 0; i < s.fieldCount; ++i)
    if (name == s.fields[i].name) return i;
  return -1;
}

int findStream(const ProgramDef& def, std::string_view name) {
  for (int i = 0; i < def.streamCount; ++i)
    if (name == def.streams[i].name) return i;
  return -1;
}

// The position found is itself the value that a field stores for this name.
int findValueName(const FieldDesc& f, std::string_view name) {
  for (int i = 0; i < f.valueCount; ++i)
    if (name == f.valueNames[i]) return i;
  return -1;
}

}  // namespace miravel::tts
