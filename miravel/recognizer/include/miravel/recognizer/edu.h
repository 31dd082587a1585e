// Data-collection loader: reads a collection file whole into a caller-owned buffer and finds its
// blocks by id. Layout: miravel/recognizer/layout.h.
#pragma once

#include <cstdint>

// Loader codes.
enum : std::uint32_t {
  EDU_RC_OK = 0,
  EDU_RC_BAD_HEADER = 1,      // signature wrong, file shorter than 26 bytes, or null collection
  EDU_RC_BAD_VERSION = 101,   // version other than 1.0
  EDU_RC_BAD_TYPE = 102,      // collection type outside 1..4
  EDU_RC_BAD_TABLE = 103,     // block table or a block runs past the end of the collection
  EDU_RC_NO_BLOCK = 301,      // block id not in the collection
  EDU_RC_OPEN = 402,          // the file does not open
  EDU_RC_IO = 404,            // seek, size or read failure; a file longer than kCollectionMaxFileSize
  EDU_RC_BUFFER_SMALL = 406,  // the caller's buffer is smaller than the file
};

// Reads the collection file into pEduCollection. With a null pEduCollection only stores the
// file size through pulBufSize (size query); a file longer than kCollectionMaxFileSize
// (miravel/recognizer/layout.h) gives EDU_RC_IO to both calls. Otherwise *pulBufSize is the buffer size on entry
// and the file size on success. A collection whose block table or blocks do not fit in the file
// is refused with EDU_RC_BAD_TABLE.
std::uint32_t eduLoadCollection(const char* pszFileName, void* pEduCollection, std::uint32_t* pulBufSize);

// Finds the first block with the id in a collection filled by eduLoadCollection (which has
// checked that every block lies inside it). Stores null through ppBlock first.
std::uint32_t eduGetBlockByID(const void* pEduCollection, std::uint32_t ulEduBlockId, std::uint32_t* pulSize,
                              void** ppBlock);

// The same for collection bytes of known size from anywhere: every table entry and block is
// checked against ulCollectionSize.
std::uint32_t eduGetBlockByIDInBuffer(const void* pEduCollection, std::uint32_t ulCollectionSize,
                                      std::uint32_t ulEduBlockId, std::uint32_t* pulSize, void** ppBlock);
