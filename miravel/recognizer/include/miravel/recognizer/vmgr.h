// The recognizer's vocabulary interface: registers vocabulary-set images with the vocabulary
// manager, answers the extension-list ids of a set, adds and removes the baseform records of
// extension lists and commits those changes, and answers the text and annotations of a phrase.
// Process-wide: no engine handle; the engine of the last esrCreate lends its lock and resource
// table. Every function returns 0 or a positive interface code.
#pragma once

#include <cstdint>

using EsrVocabSetHandle = std::int32_t;  // -1 when none

// Interface codes of these functions (besides those of esr.h: 1 memory, 4 internal, 10
// resources, 21 already registered, 48 wrong state, 67 bad value).
constexpr int ESR_NO_MODEL = 2;  // no resource images were given to esrCreate
constexpr int ESR_ARRAY_SMALL = 3;
constexpr int ESR_BAD_VOCAB_SET = 17;
constexpr int ESR_NO_VOCAB_SET = 18;
constexpr int ESR_VOCAB_INSTALLED = 19;
constexpr int ESR_OTHER_MODEL = 37;
constexpr int ESR_BAD_PHRASE = 24;  // not the result being delivered, or a word the set does not know
constexpr int ESR_NO_BASEFORM = 58;
constexpr int ESR_LIST_WOULD_EMPTY = 62;
constexpr int ESR_NO_LIST = 68;
constexpr int ESR_STRTYPE_DIFFERS = 70;
constexpr int ESR_BAD_BASEFORM = 71;

// What the application gives with a baseform: its word text (may be null; bytes ended by a NUL
// for string types 0 and 2, 16-bit characters ended by a 0 for type 1), the text's string type
// and one value that the result annotations report. Read once by esrVmgrAddBaseformToList.
struct EsrBaseformInfo {
  const char* text;
  std::uint32_t stringType;
  std::uint32_t value;
};

// Baseform records (made by baseform generation): a 12-byte head (u16 magic 0x4642, u8
// language letter, u8 form, u32 pronunciation count, u32 payload bytes) and the payload.
// Form 1: one phone text ended by a NUL. Form 0: count u32 offsets (from the end of the
// offset table) to runs of u16 phone indices, each ended by 0xFFFF.
constexpr std::uint16_t kBaseformMagic = 0x4642;
constexpr std::uint32_t kBaseformHeadSize = 12;

// Registers a vocabulary-set image of ulSize bytes; the image must stay unchanged in memory
// until it is unregistered. *phVocabSet is -1 unless it succeeds.
int esrVmgrRegisterVocabSet(const void* pVocabSet, std::uint32_t ulSize, EsrVocabSetHandle* phVocabSet);
// Unregisters a set and hands back its image pointer (null first).
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle hVocabSet, const void** ppVocabSet);
// The set's extension-list ids: with a null array only the count; else *piNumElements is the
// room and becomes the count.
int esrVmgrQueryListIds(EsrVocabSetHandle hVocabSet, std::uint32_t* pListIds, std::uint32_t* piNumElements);
// Adds a baseform record of iLen bytes (copied) to an extension list; takes effect at commit.
int esrVmgrAddBaseformToList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const EsrBaseformInfo* pInfo,
                             const void* baseform, std::uint32_t iLen);
// Removes the baseform that was added with an equal record (form 1 compared after translation).
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const void* baseform,
                                  std::uint32_t iLen);
// Rebuilds and reinstalls the vocabularies whose extension lists changed.
int esrVmgrCommitBaseformChanges();

// The result record a recognition result callback receives (tag "PH00", miravel/recognizer/reco.h),
// valid only during that callback.
struct EsrResult;
using EsrPhraseHandle = const EsrResult*;

// One annotation of a recognised phrase: type 0, an integer annotation of a vocabulary word
// (value); type 2, a word of an extension list (extValue: the value given with its baseform).
// The value word of the other type is left untouched.
struct EsrAnnotation {
  std::uint32_t type;
  std::int32_t value;
  std::int32_t extValue;
};

// The text of a recognised phrase whose first entry belongs to the set and vocabulary, as
// esrRecoQueryResultText gives entry 1: *piLen is the buffer's size in bytes and becomes the size
// needed; a null pszPhrase only asks for it. *pStrType receives the set's string type.
int esrVmgrQueryPhraseText(EsrVocabSetHandle hVocabSet, std::uint32_t VocabId, EsrPhraseHandle hPhrase, void* pszPhrase,
                           std::uint32_t* piLen, std::uint32_t* pStrType);
// The annotations of the phrase (entry 1), as esrRecoQueryResultAnnotations gives them: *piLen is
// the capacity in records and becomes their number; a null pAnnots only counts them.
int esrVmgrQueryPhraseAnnotations(EsrVocabSetHandle hVocabSet, EsrPhraseHandle hPhrase, EsrAnnotation* pAnnots,
                                  std::uint32_t* piLen);
