// The audio layer: players and recorders over the platform's wave audio, behind the flat eal*
// interface. Each device has its own control task, buffer queue, state and three callbacks.
#pragma once

#include <cstdint>

constexpr std::uint32_t EAL_DEVTYPE_AUDIO_PLAYER = 1;
constexpr std::uint32_t EAL_DEVTYPE_AUDIO_RECORDER = 2;

constexpr std::uint32_t EAL_STATE_INIT = 0;
constexpr std::uint32_t EAL_STATE_OPEN = 1;
constexpr std::uint32_t EAL_STATE_ACTIVE = 2;
constexpr std::uint32_t EAL_STATE_ACTIVE_AND_EMPTY = 3;

// Result codes.
constexpr std::int32_t kEalOk = 0;
constexpr std::int32_t kEalBadIndex = 2002;
constexpr std::int32_t kEalNoDevices = 2003;
constexpr std::int32_t kEalBadKind = 2004;
constexpr std::int32_t kEalTooManyDevices = 2005;
constexpr std::int32_t kEalBadFormat = 2006;
constexpr std::int32_t kEalAllAtPlatform = 2007;
constexpr std::int32_t kEalCloseWhileActive = 2009;
constexpr std::int32_t kEalNotOpen = 2012;
constexpr std::int32_t kEalQueueEmpty = 2013;
constexpr std::int32_t kEalWrongState = 2014;
constexpr std::int32_t kEalObjectsLeft = 2016;
constexpr std::int32_t kEalInUse = 2017;
constexpr std::int32_t kEalSystemFailure = 2018;
constexpr std::int32_t kEalBadHandle = 2019;
constexpr std::int32_t kEalDeviceNotOpen = 2021;
constexpr std::int32_t kEalDevicesExist = 2022;
constexpr std::int32_t kEalCallbackRegistered = 2025;
constexpr std::int32_t kEalOutOfMemory = 2030;
constexpr std::int32_t kEalOpenFailed = 2037;
constexpr std::int32_t kEalCloseFailed = 2038;
constexpr std::int32_t kEalStartFailed = 2039;
constexpr std::int32_t kEalBufferFailed = 2040;
constexpr std::int32_t kEalResetFailed = 2041;
constexpr std::int32_t kEalStopFailed = 2042;

struct EALAudioFormat {
  std::uint32_t formatTag;  // 1: linear PCM
  std::uint32_t sampleRate;
  std::uint32_t bitsPerSample;  // 8 or 16
  std::uint32_t channels;
};

// Buffer status words.
constexpr std::uint32_t EAL_BUF_IDLE = 0;
constexpr std::uint32_t EAL_BUF_QUEUED = 1;
constexpr std::uint32_t EAL_BUF_DONE = 4;
constexpr std::uint32_t EAL_BUF_DONE_FLAGGED = 5;
constexpr std::uint32_t EAL_BUF_AT_PLATFORM = 6;

// A caller-owned sample buffer. Addresses are pointer-sized; field order as the layer's record.
struct EALBufInfo {
  std::uintptr_t data;      // the caller's sample memory
  std::uint32_t status;     // 0 idle (the caller sets it back to 0 before queueing again)
  std::uint32_t size;       // bytes to play, or space to record into
  std::uint32_t bytesDone;  // set when the buffer comes back
  EALBufInfo* next;         // queue links, owned by the layer
  EALBufInfo* previous;
  std::uint32_t completionStatus;  // 4 or 5 when the platform returned it, 6 while there
  std::uintptr_t listenerWord;     // never used
  std::uint32_t flags;             // bit 0: the caller's flag (a full buffer then comes back as 5)
};

struct EalDevCaps {
  std::uint32_t present;    // request bit 0
  std::uint32_t reserved1;  // request bits 1 and 2: never answered
  std::uint32_t reserved2;
  std::uint32_t channels;  // request bit 3
  std::uint32_t unused;
  std::uint32_t formats;  // request bit 4: the format set
};

struct EalDevInfo {
  std::uint32_t created;  // 1 on success
  std::uint32_t taskId;   // the device's control task
};

using EalDevHandle = void*;
using EalBufDoneCB = void (*)(EalDevHandle device, EALBufInfo* buffer, std::uintptr_t user);
using EalStateCB = void (*)(EalDevHandle device, std::uint32_t newState, std::uint32_t oldState, std::uint32_t reason,
                            std::uintptr_t user);
using EalErrorCB = void (*)(EalDevHandle device, std::int32_t code, std::uintptr_t user);

std::int32_t ealOpen();
std::int32_t ealClose();
std::int32_t ealQueryDevCount(std::uint32_t kind, std::uint32_t* count);
std::int32_t ealQueryDevCaps(std::uint32_t index, std::uint32_t kind, std::uint32_t* requestMask, EalDevCaps* caps);
std::int32_t ealDevCreate(std::uint32_t index, std::uint32_t kind, EalDevHandle* handle, void* attributes,
                          EalDevInfo* info);
std::int32_t ealDevDestroy(EalDevHandle* handle);
std::int32_t ealDevOpen(EalDevHandle handle, const EALAudioFormat* format, void* reserved);
std::int32_t ealDevClose(EalDevHandle handle);
std::int32_t ealDevRegisterBuffer(EalDevHandle handle, EALBufInfo* buffer);
std::int32_t ealDevStart(EalDevHandle handle);
std::int32_t ealDevStop(EalDevHandle handle);
std::int32_t ealDevReset(EalDevHandle handle);
std::int32_t ealDevRegisterBufDoneCB(EalDevHandle handle, EalBufDoneCB callback, std::uintptr_t user);
std::int32_t ealDevRegisterStateCB(EalDevHandle handle, EalStateCB callback, std::uintptr_t user);
std::int32_t ealDevRegisterErrorCB(EalDevHandle handle, EalErrorCB callback, std::uintptr_t user);
std::int32_t ealDevUnregisterBufDoneCB(EalDevHandle handle, std::uintptr_t* user);
std::int32_t ealDevUnregisterStateCB(EalDevHandle handle, std::uintptr_t* user);
std::int32_t ealDevUnregisterErrorCB(EalDevHandle handle, std::uintptr_t* user);
std::int32_t ealMixSetVolume(std::uint32_t index, std::uint32_t kind, std::uint32_t* volume);
