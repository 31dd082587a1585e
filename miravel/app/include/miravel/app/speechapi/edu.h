// The data-collection loader as the player calls it (recording stand-ins in
// miravel_app_speechfake until the recognizer library is linked). 0 is success.
#pragma once

#include <cstdint>

int eduLoadCollection(const char* pszFileName, void* pEduCollection, std::uint32_t* pulBufSize);
int eduGetBlockByID(const void* pEduCollection, std::uint32_t ulEduBlockId, std::uint32_t* pulSize, const void** ppBlock);
