// The phoneme generator: a speech output instance of the title's language turns the title into
// phoneme text, piece by piece through the phoneme callback, and the language's mapper turns that
// text into recognizer phones.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "generation.h"

namespace miravel::baseform {

namespace {

// Process globals, used only under baseformMutex.
StrType gStringType = 0;
// Sized for units of two bytes plus a two-byte terminator; narrow text uses the same buffer one
// byte to a unit.
char gPhonemeBuffer[kPhonemeBufferUnits * 2 + 2];
char* gText = nullptr;
std::size_t gLength = 0;  // of gText, so that a piece is appended without reading what came before
std::size_t gCapacity = 0;
// Carries an allocation failure out of the callback, which returns 1 on success and failure alike;
// generatePhonemeText reads it once generation has ended.
bool gTextError = false;

struct DialectRow {
  const char* name;
  std::uint32_t code;
  // When set, the row matches just for kStrTypeWide; dialectCodeOf passes it over for other string
  // types.
  bool wideOnly;
};

constexpr DialectRow kDialects[] = {
    {"En_US", 0x10000, false}, {"En_GB", 0x10001, false}, {"Es_ES", 0x20000, false}, {"Fr_FR", 0x30000, false},
    {"De_DE", 0x40000, false}, {"It_IT", 0x50000, false}, {"Ja_JP", 0x80800, true},  {"Zh_CN", 0x60800, true},
    {"Zh_TW", 0x60800, true},  {"Pt_BR", 0x70000, false}, {"Ko_KR", 0xA0000, true},  {"Es_MX", 0x20001, false},
    {"Fr_CA", 0x30001, false},
};

// The piece in the phoneme buffer as narrow text; the read stays inside the buffer.
char* narrowPiece() {
  const bool wide = gStringType == kStrTypeWide;
  // Positions are counted in units and turned into bytes here: in wide text, unit 3 lies in bytes
  // 6 and 7.
  const std::size_t unit = wide ? 2 : 1;
  std::size_t length = 0;
  while (length < kPhonemeBufferUnits) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(gPhonemeBuffer) + length * unit;
    // A wide unit ends the text just when both its bytes are zero. The bytes 41 00 are a
    // character, so testing the first zero byte alone would cut the text in the middle of a unit.
    if (at[0] == 0 && (!wide || at[1] == 0)) break;
    ++length;
  }
  char* piece = static_cast<char*>(std::malloc(length + 1));
  if (!piece) return nullptr;
  // Keeps the first byte of each unit, so the wide bytes 41 00 become the single byte 41.
  for (std::size_t i = 0; i < length; ++i) piece[i] = gPhonemeBuffer[i * unit];
  piece[length] = 0;
  return piece;
}

void dropText() {
  std::free(gText);
  gText = nullptr;
  gLength = 0;
  gCapacity = 0;
}

}  // namespace

// The type sets the unit width in narrowPiece and decides which dialect rows match, so it has to
// be in place before setLanguage and before phonemes are generated.
void setCurrentStringType(StrType type) { gStringType = type; }
StrType currentStringType() { return gStringType; }

// Appends one piece to gText. The generator reuses its buffer, so the piece is copied out before
// returning.
std::int32_t phonemeCallback(tts::qviHandle, std::int32_t message, std::uintptr_t, std::uintptr_t) {
  if (message != tts::kQviPhonemeBufferFull) return 1;
  char* piece = narrowPiece();
  if (!piece) {
    gTextError = true;
    return 1;
  }
  const std::size_t pieceLength = std::strlen(piece);
  if (!gText) {
    gText = static_cast<char*>(std::calloc(pieceLength + 1, 1));
    if (!gText) {
      gTextError = true;
      std::free(piece);
      return 1;
    }
    gCapacity = pieceLength + 1;
  } else {
    // Grown to exactly what the text needs: a title's phoneme text is a few pieces long.
    const std::size_t need = gLength + pieceLength + 1;
    // After pieces of 3 and 4 characters, the first allocation holds 4 bytes and the second piece
    // needs 3 + 4 + 1 = 8, so the block grows to 8.
    if (need > gCapacity) {
      char* grown = static_cast<char*>(std::realloc(gText, need));
      // A failed realloc leaves the old block alive and still held by gText, so dropText can free
      // it later.
      if (!grown) {
        gTextError = true;
        std::free(piece);
        return 1;
      }
      gText = grown;
      gCapacity = need;
    }
  }
  // The copy starts on the old terminator and brings the new one along, so gText is a complete
  // string after each piece.
  std::memcpy(gText + gLength, piece, pieceLength + 1);
  gLength += pieceLength;
  std::free(piece);
  return 1;
}

// Returns 1 with the gathered text in *text, which the caller then owns and must free. If no piece
// was delivered, *text is null although the result is 1.
int generatePhonemeText(tts::qviHandle handle, const void* word, char** text) {
  // Nothing is freed here, because the previous call ended either by handing its text over or by
  // dropping it.
  gText = nullptr;
  gLength = 0;
  gCapacity = 0;
  gTextError = false;
  std::memset(gPhonemeBuffer, 0, sizeof gPhonemeBuffer);
  // The callback has to be registered before generation starts, since the text arrives through it
  // and not as a result.
  tts::qviRegisterCallback(handle, phonemeCallback, 0);
  tts::qviSetParam(handle, tts::kQviManualMode, 1);
  tts::qviAddText(handle, static_cast<const char*>(word));
  // A generation that reports success is still refused if a piece was lost on the way, so a text
  // with a gap is not handed out.
  if (!tts::qviGeneratePhonemes(handle, kPhonemeBufferUnits, gPhonemeBuffer) || gTextError) {
    dropText();
    return 0;
  }
  *text = gText;
  gText = nullptr;
  gLength = 0;
  gCapacity = 0;
  return 1;
}

// Gives 0 for an unknown name, which no row uses as its code. The comparison ignores case: "en_us"
// gives 0x10000, while "ja_jp" gives 0x80800 for wide text and 0 otherwise.
std::uint32_t dialectCodeOf(const char* name, StrType type) {
  for (const DialectRow& row : kDialects) {
    if (row.wideOnly && type != kStrTypeWide) continue;
    if (strcasecmp(row.name, name) == 0) return row.code;
  }
  return 0;
}

// Replaces the generator's mapper on a match and leaves it alone otherwise. A dialect code is not
// enough for a language to work: Ko_KR has one but no row here, so setLanguage fails for it.
int createPhoneMapper(PhonemeGenerator& generator, const char* name) {
  struct Row {
    const char* name;
    std::unique_ptr<PhoneMapper> (*make)();
  };
  static const Row kMappers[] = {
      {"EN_US", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperEnUs); }},
      {"EN_GB", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperEnGb); }},
      {"FR_FR", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperFrFr); }},
      {"DE_DE", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperDeDe); }},
      {"IT_IT", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperItIt); }},
      {"ES_ES", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperEsEs); }},
      {"JA_JP", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperJaJp); }},
      {"PT_BR", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperPtBr); }},
      {"ZH_CN", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperZh); }},
      {"ZH_TW", [] { return std::unique_ptr<PhoneMapper>(new PhoneMapperZh); }},
  };
  for (const Row& row : kMappers) {
    if (strcasecmp(row.name, name) == 0) {
      generator.mapper_ = row.make();
      return 1;
    }
  }
  return 0;
}

PhonemeGenerator::~PhonemeGenerator() { std::free(languageName_); }

int PhonemeGenerator::setLanguage(const char* name) {
  if (!createPhoneMapper(*this, name)) return 0;
  if (!mapper_->buildTables()) return 0;
  mapper_->reset();
  if (!open(name)) return 0;
  // Copied before the old name is freed, so that name may point at languageName_ itself.
  char* copy = strdup(name);
  if (!copy) return 0;
  std::free(languageName_);
  languageName_ = copy;
  return 1;
}

// The buffer must hold kPhoneStringMax + 1 bytes. The word is read in the current string type, and
// setLanguage must have succeeded first, since the mapper is used unchecked.
int PhonemeGenerator::phonesOfWord(const void* word, char* buffer) {
  char* text = nullptr;
  std::size_t length = 0;
  if (!phonemes(word, strTypeByteLength(gStringType, word), &text, &length)) return 0;
  std::string phones;
  const int converted = mapper_->convert(std::string_view(text, length), phones);
  // Released before the result is tested, so a failed conversion frees the text too.
  freeText(text);
  if (!converted) return 0;
  // A long string is cut after its last whole phone that ends within the limit.
  if (phones.size() > kPhoneStringMax) {
    // The search includes the position kPhoneStringMax itself, so a phone ending exactly at the
    // limit stays. With a limit of 5, "AA BB CC" has a blank at 5 and is cut to "AA BB"; without a
    // blank the result is empty.
    const std::size_t blank = phones.rfind(' ', kPhoneStringMax);
    phones.resize(blank == std::string::npos ? 0 : blank);
  }
  std::memcpy(buffer, phones.c_str(), phones.size() + 1);
  return 1;
}

TtsPhonemeGenerator::~TtsPhonemeGenerator() {
  if (handle_) tts::qviDelete(handle_);
}

int TtsPhonemeGenerator::open(const char* name) {
  const std::uint32_t code = dialectCodeOf(name, gStringType);
  if (code == 0) return 0;
  handle_ = tts::qviNewEx(code);
  return handle_ ? 1 : 0;
}

int TtsPhonemeGenerator::phonemes(const void* word, std::size_t, char** text, std::size_t* length) {
  char* gathered = nullptr;
  if (!generatePhonemeText(handle_, word, &gathered)) return 0;
  // Generation can succeed without delivering a piece; for a word that counts as failure.
  if (!gathered) return 0;
  *text = gathered;
  *length = std::strlen(gathered);
  return 1;
}

// Must stay the counterpart of the calloc and realloc that made the text.
void TtsPhonemeGenerator::freeText(char* text) { std::free(text); }

}  // namespace miravel::baseform
