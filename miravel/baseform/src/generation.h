// Inside baseform generation: the lock over an OS-layer binary semaphore, the language table, the
// per-call context and the phoneme generator that asks the speech output for a title's phoneme text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "miravel/baseform/baseform.h"
#include "miravel/baseform/phone_mapper.h"
#include "miravel/platform/ral.h"
#include "miravel/tts/qvi/qvi.h"

namespace miravel::baseform {

// A non-recursive lock over a binary semaphore that starts free. Without its semaphore every lock
// fails. Semaphore failures are traced at level 4.
class Mutex {
 public:
  explicit Mutex(bool wait);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  bool lock();
  bool release();

 private:
  RalParms lockParms_{};
  RalParms releaseParms_{};
  bool created_ = false;
};

Mutex& baseformMutex();

struct BaseformLanguage {
  char letter;
  std::uint32_t id;  // family * 65536 + number
  const char* name;
};
constexpr int kBaseformLanguageCount = 13;
// Index 1 to 13 (0 is no language).
const BaseformLanguage& baseformLanguage(int index);

// The language id named by the labeler image's header, or 0. Never reads past the header's length.
std::uint32_t depFindLanguage(const void* image);

class PhonemeGenerator {
 public:
  virtual ~PhonemeGenerator();
  virtual void release() = 0;
  // out: the phoneme text (heap, release with freeText) and its length.
  virtual int phonemes(const void* word, std::size_t byteLength, char** text, std::size_t* length) = 0;
  virtual int unused() = 0;
  virtual int open(const char* name) = 0;
  virtual void freeText(char* text) = 0;

  int setLanguage(const char* name);
  // buffer holds at least 1507 bytes.
  int phonesOfWord(const void* word, char* buffer);
  PhoneMapper* mapper() const { return mapper_.get(); }

 protected:
  friend int createPhoneMapper(PhonemeGenerator& generator, const char* name);
  std::unique_ptr<PhoneMapper> mapper_;
  char* languageName_ = nullptr;
};

class TtsPhonemeGenerator : public PhonemeGenerator {
 public:
  ~TtsPhonemeGenerator() override;
  void release() override { delete this; }
  int phonemes(const void* word, std::size_t byteLength, char** text, std::size_t* length) override;
  int unused() override { return 0; }
  int open(const char* name) override;
  void freeText(char* text) override;

 private:
  tts::qviHandle handle_ = nullptr;
};

// 1 with the generator's mapper set, 0 when the name has none.
int createPhoneMapper(PhonemeGenerator& generator, const char* name);
// The dialect code that `open` asks the speech output for, or 0 when none fits (the string type counts).
std::uint32_t dialectCodeOf(const char* name, StrType type);
int generatePhonemeText(tts::qviHandle handle, const void* word, char** text);
std::int32_t phonemeCallback(tts::qviHandle handle, std::int32_t message, std::uintptr_t parameter,
                             std::uintptr_t data);
// The string type of the title being worked on (guarded by baseformMutex).
void setCurrentStringType(StrType type);
StrType currentStringType();
constexpr std::size_t kPhoneStringMax = 1506;
constexpr std::uint32_t kPhonemeBufferUnits = 500;

struct BaseformContext {
  std::unique_ptr<PhonemeGenerator> generator;
  Mutex mutex{true};
  std::int32_t stringType = -1;
  int languageIndex = 0;
  BaseformAllocator allocator = nullptr;
  std::uintptr_t allocatorData = 0;
};

std::int32_t installAllocator(BaseformContext& context, BaseformAllocator allocator, std::uintptr_t data);
std::int32_t generateBaseformLocked(BaseformContext& context, std::uint32_t languageId, const void* word, StrType type,
                                    void** record, std::uint32_t* size);
std::int32_t generateBaseform(BaseformContext& context, const void* word, StrType type, void** record,
                              std::uint32_t* size);

}  // namespace miravel::baseform
