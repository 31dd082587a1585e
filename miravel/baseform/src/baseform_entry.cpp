// createBaseform: the language from the labeler header, the locks, the phone count and the record.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "generation.h"
#include "miravel/platform/trace.h"

namespace miravel::baseform {

namespace {

// Row 0 stands for no language: searches start at row 1, and a context whose languageIndex is 0
// has none chosen yet. Letters must be lower case, because depFindLanguage lowers the header's
// letter before comparing. The letter also goes into the finished record, and the name selects the
// generator's language.
constexpr BaseformLanguage kLanguages[kBaseformLanguageCount + 1] = {
    {0, 0, ""},
    {'e', 0x10001, "en_us"},
    {'k', 0x10002, "en_gb"},
    {'d', 0x30003, "de_de"},
    {'f', 0x40004, "fr_fr"},
    {'i', 0x50005, "it_it"},
    {'s', 0x60006, "es_es"},
    {'j', 0x70007, "ja_jp"},
    {'c', 0x80008, "zh_cn"},
    {'t', 0x80009, "zh_tw"},
    {'b', 0xA000B, "pt_br"},
    {'r', 0x9000A, "ko_kr"},
    {'m', 0x6000D, "es_mx"},
    {'q', 0x4000C, "fr_ca"},
};

// Written low byte first, this gives the bytes 0x42 0x46, the text "BF".
constexpr std::uint16_t kMagic = 0x4642;
constexpr std::uint8_t kFormPhoneText = 1;
constexpr std::uint32_t kHeaderSize = 12;
constexpr int kMaxPhones = 500;

void traceError(const char* where, const char* what, std::int32_t code) {
  if (ralTraceOn(kTraceBaseform, 2)) ralTrace(kTraceBaseform, "%s ERROR %s VOCRC = %d\n", where, what, code);
}

void traceFlow(const char* what) {
  if (ralTraceOn(kTraceBaseform, 3)) {
    ralTrace(kTraceBaseform, "%s %s %s VOCRC = %d\n", "generateBaseform()", what, "", 0);
  }
}

// Writes the low byte first whatever the host's byte order, and needs no alignment of the target:
// 300 in 4 bytes becomes 2C 01 00 00.
void putLittle(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Counts the steps from blank to non-blank, so repeated, leading or trailing blanks add nothing:
// "AX  N" gives 2 and an empty text 0.
int countPhones(const char* s) {
  int count = 0;
  for (bool inPhone = false; *s; ++s) {
    const bool blank = *s == ' ';
    if (!blank && !inPhone) ++count;
    inPhone = !blank;
  }
  return count;
}

}  // namespace

// The index is not checked; it must lie between 0 and kBaseformLanguageCount.
const BaseformLanguage& baseformLanguage(int index) { return kLanguages[index]; }

// Answers the language id, or 0 on failure, which no real row uses as its id. The language letter
// is the first character of the header's third blank-separated word. For "20 abc English" the
// length is 20, the third word starts at position 7, and 'E' is lowered to 'e', giving 0x10001.
std::uint32_t depFindLanguage(const void* image) {
  const char* header = static_cast<const char*>(image);
  // The header's length comes first in decimal; reading stops once the number is too large to be
  // valid, and the scan below stops at that length or at a NUL, whichever comes first.
  long length = 0;
  for (std::size_t at = 0; length <= 60 && header[at] >= '0' && header[at] <= '9'; ++at) {
    length = length * 10 + (header[at] - '0');
  }
  if (length < 10 || length > 60) {
    traceError("depFindLanguage()", "Invalid labeler data file length", kBaseformNoLanguage);
    return 0;
  }
  // The length counts from the start of the header, its own digits included.
  const auto limit = strnlen(header, static_cast<std::size_t>(length));
  std::size_t pos = 0;
  auto skip = [&](bool blanks) {
    while (pos < limit && (header[pos] == ' ') == blanks) ++pos;
  };
  skip(true);
  skip(false);
  skip(true);
  skip(false);
  skip(true);
  if (pos >= limit) {  // also a header cut short by a NUL
    traceError("depFindLanguage", "Invalid labeler data file (header)", kBaseformNoLanguage);
    return 0;
  }
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF.
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(header[pos])));
  for (int i = 1; i <= kBaseformLanguageCount; ++i) {
    if (kLanguages[i].letter == letter) return kLanguages[i].id;
  }
  traceError("depFindLanguage()", "Invalid labeler data file (lang)", kBaseformNoLanguage);
  return 0;
}

// A context keeps its first allocator; a second one is refused with 24.
std::int32_t installAllocator(BaseformContext& context, BaseformAllocator allocator, std::uintptr_t data) {
  if (context.allocator) return 24;
  context.allocator = allocator;
  context.allocatorData = data;
  return 0;
}

// Expects languageIndex to be set and both mutexes held, as generateBaseformLocked arranges. The
// record and size are written only on success.
std::int32_t generateBaseform(BaseformContext& context, const void* word, StrType type, void** record,
                              std::uint32_t* size) {
  traceFlow("ENTRY");
  // A stringType of -1 means the context has no type yet and takes any up to 2; after that it
  // accepts only the same type.
  if (context.stringType == -1 ? type > 2 : static_cast<StrType>(context.stringType) != type) {
    traceError("generateBaseform()", "Invalid string type", kBaseformBadStringType);
    return kBaseformBadStringType;
  }
  context.stringType = static_cast<std::int32_t>(type);
  if (!word || strTypeLength(type, word) == 0) return kBaseformNoWord;
  setCurrentStringType(type);

  // The generator is stored only once its language is set, so after a failure the context still
  // has none and the next call tries again.
  if (!context.generator) {
    auto generator = std::make_unique<TtsPhonemeGenerator>();
    if (!generator->setLanguage(kLanguages[context.languageIndex].name)) {
      traceError("generateBaseform()", "TTS error", kBaseformNoGenerator);
      return kBaseformNoGenerator;
    }
    context.generator = std::move(generator);
  }

  char phones[kPhoneStringMax + 1];
  if (!context.generator->phonesOfWord(word, phones)) {
    traceError("generateBaseform()", "Phoneme generation error", kBaseformNoPhonemes);
    return kBaseformNoPhonemes;
  }
  // Exactly 500 phones pass and 501 fail. Checking before the allocation leaves no block to give
  // back.
  if (countPhones(phones) > kMaxPhones) {
    traceError("generateBaseform()", "Too many phonemes", kBaseformTooManyPhones);
    return kBaseformTooManyPhones;
  }

  // The payload counts the closing NUL: "AX N" takes 5 bytes, so the record takes 17.
  const auto payload = static_cast<std::uint32_t>(std::strlen(phones) + 1);
  const std::uint32_t total = kHeaderSize + payload;
  void* block = nullptr;
  if (context.allocator) {
    const std::int32_t rc = context.allocator(&block, total, 3, context.allocatorData);
    if (rc != 0) {
      traceError("generateBaseform()", "Error from callback", rc);
      return rc;
    }
    // A callback that answers 0 but stores no address counts as out of memory.
    if (!block) {
      traceError("generateBaseform()", "Out of memory", kBaseformOutOfMemory);
      return kBaseformOutOfMemory;
    }
  } else {
    block = std::malloc(total);
    if (!block) {
      traceError("generateBaseform()", "Out of memory", kBaseformOutOfMemory);
      return kBaseformOutOfMemory;
    }
  }
  auto* bytes = static_cast<unsigned char*>(block);
  // Layout: magic at 0, language letter at 2, form at 3, the number 1 at 4, payload size at 8,
  // phone text from 12.
  putLittle(bytes, kMagic, 2);
  bytes[2] = static_cast<unsigned char>(kLanguages[context.languageIndex].letter);
  bytes[3] = kFormPhoneText;
  putLittle(bytes + 4, 1, 4);
  putLittle(bytes + 8, payload, 4);
  std::memcpy(bytes + kHeaderSize, phones, payload);
  *record = block;
  *size = total;
  traceFlow("EXIT");
  return kBaseformOk;
}

// Clears the outputs first, so a failure here leaves null and 0. The context's mutex is taken
// before the shared baseformMutex, and they are released in reverse; keep that order, since taking
// them the other way round elsewhere could deadlock.
std::int32_t generateBaseformLocked(BaseformContext& context, std::uint32_t languageId, const void* word, StrType type,
                                    void** record, std::uint32_t* size) {
  *record = nullptr;
  *size = 0;
  if (!context.mutex.lock()) {
    traceError("generateBaseformLocked()", "Lock failed", kBaseformLockFailed);
    return kBaseformLockFailed;
  }
  std::int32_t rc = kBaseformOk;
  // The first known language binds the context, even if generation then fails; a later call with
  // another id gets kBaseformOtherLanguage.
  if (context.languageIndex != 0) {
    if (kLanguages[context.languageIndex].id != languageId) rc = kBaseformOtherLanguage;
  } else {
    rc = kBaseformUnknownLanguage;
    for (int i = 1; i <= kBaseformLanguageCount; ++i) {
      if (kLanguages[i].id == languageId) {
        context.languageIndex = i;
        rc = kBaseformOk;
        break;
      }
    }
  }
  if (rc == kBaseformOk) {
    if (!baseformMutex().lock()) {
      rc = kBaseformLockFailed;
    } else {
      rc = generateBaseform(context, word, type, record, size);
      baseformMutex().release();
    }
  }
  context.mutex.release();
  return rc;
}

// The context lives for this call only, so the generator, string type and language binding start
// afresh for each title.
std::int32_t createBaseform(BaseformRequest* request) {
  BaseformContext context;
  const std::uint32_t languageId = depFindLanguage(request->labelerImage);
  if (languageId == 0) return kBaseformNoLanguage;
  if (request->allocator) installAllocator(context, request->allocator, request->allocatorData);
  return generateBaseformLocked(context, languageId, request->word, request->stringType, &request->record,
                                &request->recordSize);
}

}  // namespace miravel::baseform
