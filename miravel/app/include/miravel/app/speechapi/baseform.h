// Baseform generation as the player calls it: the recognizer pronunciation of one word (recording
// stand-in in miravel_app_speechfake until the baseform library is linked).
#pragma once

#include <cstdint>

struct BaseformRequest {
  const char* text;          // the word, single-byte
  const void* labelerImage;  // the engine's labeler image (block 202 of "engdata.bin")
};

struct BaseformRecord {
  const void* data;
  std::uint32_t length;
};

// 0 on success; the record is then released with releaseBaseform.
int createBaseform(const BaseformRequest* request, BaseformRecord* record);
void releaseBaseform(BaseformRecord* record);
