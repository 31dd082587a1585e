// Image header checks and the registered-vocabulary table built from vocabulary-set images.
// Layouts: miravel/recognizer/layout.h. Every function returns 0 or a negative code.
//
// Unlike the images' first readers, every function here is given the number of bytes the image
// holds, and refuses (-116) an image whose header, tables, offsets or texts run past them.
#pragma once

#include <cstdint>
#include <mutex>

enum : std::int32_t {
  IMP_SET_REGISTERED = -112,  // set already registered, or more vocabulary records than vocabularies
  IMP_NO_SET = -113,
  IMP_NO_VOCAB = -114,
  IMP_BUFFER_SMALL = -115,  // the needed size is returned through the size
  IMP_BAD_HEADER = -116,    // also: an image whose tables do not fit in it
  IMP_NO_MEMORY = -117,
  IMP_NO_WORD_OFFSETS = -118,
  IMP_BAD_WORD = -119,
  IMP_OTHER_MODEL = -121,
  IMP_BAD_VERSION = -122,
  IMP_QUERY_FAILED = -125,
  IMP_SIZE_DIFFERS = -126,
  IMP_NO_HOMONYMS = -127,
  IMP_NO_HOMONYM_DATA = -128,
};

// Checks the header of an image of imageSize bytes against the expected type. A model-bearing
// type (starting "RES", or exactly "DATA") replaces the kept model name (*keptModel, a malloc'd
// copy); any other type must name the kept model (A-Z compared without case). On success stores
// the data start (image + header length).
std::int32_t imp_check_image_header(const void* image, std::uint32_t imageSize, const char* expectedType,
                                    char** keptModel, const std::uint8_t** dataStart);
// The string type named by the header's sixth token: 'M' 2, 'U' 1, anything else 0.
std::int32_t imp_get_image_charset(const void* image, std::uint32_t imageSize, const char* expectedType,
                                   std::uint32_t* strType);

// Guards the registered-vocabulary table and the vocabulary manager's tables: result queries come
// on the engine task without the engine lock, baseform edits on the caller's thread without it.
// Taken by every function of the table and every vocabulary-manager flat function.
std::recursive_mutex& impVocabGuard();

// Registered-vocabulary table (process-wide).
std::int32_t imp_register_set(const std::uint8_t* dataStart, std::uint32_t dataSize, std::int32_t setHandle,
                              std::uint32_t charset);
std::int32_t imp_unregister_set(std::int32_t setHandle);
std::int32_t imp_charset(std::int32_t setHandle, std::uint32_t* strType);
// Text of a word sequence (word entries: low 16 bits signed word index, high 16 bits vocabulary
// or list id). With a null text only the needed size in bytes is returned through *size.
std::int32_t imp_get_phrase(std::int32_t setHandle, std::int32_t vocabId, const std::uint32_t* words,
                            std::uint32_t count, void* text, std::uint32_t* size);

// Texts of every word of a word's homonym group. Layout of the output: one pointer per
// homonym, then the texts they point to, each starting on a 4-byte boundary (a slot is the
// text's bytes and terminator rounded up to 4, plus one pointer). With a null buffer only the
// size is returned; otherwise *size must equal it (-126).
std::int32_t imp_get_homonym_words(std::int32_t setHandle, std::int32_t vocabId, std::uint32_t wordEntry, void* out,
                                   std::uint32_t* size);

// What the image readers ask of the vocabulary manager (set by it). Each returns 0 or a
// negative code.
struct ImpVocabQueries {
  // The integer annotation of a word: *has 0 when it has none.
  std::int32_t (*annotation)(std::int32_t setHandle, std::uint32_t wordEntry, std::int32_t* value, int* has);
  // Whether the vocabulary (or list) of the id keeps homonym data.
  std::int32_t (*keepsHomonyms)(std::int32_t setHandle, std::int32_t id, int* keeps);
  // Size of the word's homonym group.
  std::int32_t (*homonymCount)(std::int32_t setHandle, std::uint32_t wordEntry, std::int32_t* count);
  // The group's annotations (null array: only the count, in *count; else *count is the room).
  std::int32_t (*homonymAnnotations)(std::int32_t setHandle, std::uint32_t wordEntry, std::int32_t* out,
                                     std::int32_t* count);
};
// Null: no vocabulary manager (queries fail with -125).
void imp_set_vocab_queries(const ImpVocabQueries* queries);
