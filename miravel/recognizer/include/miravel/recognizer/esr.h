// The recognizer's engine interface: engine instance, engine task, attributes, PCM input and the
// engine's error and audio callbacks. Every function returns 0 or a positive interface code.
#pragma once

#include <cstdint>

// Interface codes used by these functions.
enum : std::uint32_t {
  ESR_OK = 0,
  ESR_NO_MEMORY = 1,
  ESR_INTERNAL = 4,
  ESR_BAD_RESOURCES = 10,
  ESR_BAD_RATE = 14,
  ESR_BAD_BITS = 15,
  ESR_BAD_CHANNELS = 16,
  ESR_ALREADY_REGISTERED = 21,
  ESR_NO_CALLBACK = 22,
  ESR_NOT_REGISTERED = 23,
  ESR_QUEUE_FULL = 25,
  ESR_TASK_NOT_STARTED = 26,
  ESR_SETS_REGISTERED = 27,
  ESR_ERROR_CBS_REGISTERED = 28,
  ESR_LOCK_BUSY = 38,
  ESR_TASK_STATE = 45,
  ESR_TASK_NOT_RUNNING = 46,
  ESR_WRONG_STATE = 48,
  ESR_INSTANCE_LIMIT = 54,
  ESR_BAD_HANDLE = 55,
  ESR_NOT_SUPPORTED = 60,
  ESR_CONTEXT_INITIALIZED = 63,
  ESR_AUDIO_CBS_REGISTERED = 64,
  ESR_BAD_VALUE = 67,
  ESR_BAD_BYTE_COUNT = 72,
};

// The resource images of "engdata.bin" handed to the engine. Bit i of ulMask set means image i
// is supplied (bit order RESDSP, RESSD_, RESLBL, RESDCD, RESABS, RESMN_, RESPQ_, RESCQ_,
// RESRQ_, RESTR_, RESPCH). Unlike the images' first interface, each image comes with its size
// in bytes (the size eduGetBlockByID gives), so that nothing is read beyond it. The images must
// stay in memory, unchanged, while the engine lives.
struct EsrInitData {
  std::uint32_t ulMask = 0;
  const void* pImages[11] = {};
  std::uint32_t ulSizes[11] = {};
};

struct EsrPcmAttrs {
  std::uint32_t ulSampleRate;
  std::uint32_t ulBitsPerSample;
  std::uint32_t ulChannels;
};

// Word 0 is the mask of carried attributes (bits 0..2 and 4..11); word b carries bit b's value
// (bits 0..2: words 1..3).
struct EsrAttrs {
  std::uint32_t Valid;
  std::uint32_t ulValue[11];
};

struct EsrTaskInfo {
  std::uint32_t ulStarted;
  std::uint32_t ulTaskId;
};

using EsrErrorCB = int (*)(std::uint32_t hEngine, std::uint32_t code, void* user);
using EsrAudioCB = void (*)(std::uint32_t hEngine, std::uint32_t state, void* user);

std::uint32_t esrCreate(std::uint32_t* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* PCMAttrs,
                        EsrAttrs* ESRAttrs);
std::uint32_t esrDestroy(std::uint32_t hEngine, EsrInitData** ppInitData);
std::uint32_t esrStartEngineTask(std::uint32_t hEngine, EsrTaskInfo* pTaskInfo, std::uint32_t StackSize);
std::uint32_t esrStopEngineTask(std::uint32_t hEngine);
std::uint32_t esrSetAttrs(std::uint32_t hEngine, EsrAttrs* pAttrs);
std::uint32_t esrEnqueuePCM(std::uint32_t hEngine, const void* pPCM, std::uint32_t NumBytes, std::uint32_t* pBytesUsed);
std::uint32_t esrRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData);
std::uint32_t esrUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void** ppUserData);
std::uint32_t esrRegisterAudioCB(std::uint32_t hEngine, EsrAudioCB pFpfnCB, void* pUserData);
std::uint32_t esrUnregisterAudioCB(std::uint32_t hEngine, EsrAudioCB pfnCB, void** ppUserData);
