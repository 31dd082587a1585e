// The recognizer's acoustic-baseform interface: one acoustic-baseform context per engine, beside
// the recognition context and on the same audio. A word said while listening comes back to the
// result callback as a baseform record (vmgr.h) in form 0, which can be added to an extension
// list. Every function returns 0 or a positive interface code (esr.h, reco.h).
#pragma once

#include <cstdint>

#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"

// Interface codes of these functions (besides those of esr.h and reco.h).
enum : std::uint32_t {
  ESR_RESULT_CBS_REGISTERED = 65,
  ESR_ERR_BASEFORM_TOO_LONG = 110,  // a pronunciation of more than 500 phones: no record
};

// Acoustic-baseform states told to the state-change callbacks: those of the recognition context
// (ESR_RECO_SETUP .. ESR_RECO_DELIVERING).
using EsrAcbfStateCB = void (*)(std::uint32_t hEngine, std::uint32_t oldState, std::uint32_t newState, void* user);
// The record lies in the recognizer's memory only during the call; the callback copies what it
// keeps. Its answer is not used.
using EsrAcbfResultCB = int (*)(std::uint32_t hEngine, const void* pRecord, std::uint32_t size, void* user);

std::uint32_t esrAcbfInitialize(std::uint32_t hEngine);
std::uint32_t esrAcbfUninitialize(std::uint32_t hEngine);
// Audio mode 0 asks the application for audio through the engine's audio callbacks; audio mode 1
// expects it to feed samples unasked. A stop lets the utterance under way finish.
std::uint32_t esrAcbfStartListening(std::uint32_t hEngine, std::uint32_t audioMode);
std::uint32_t esrAcbfStopListening(std::uint32_t hEngine);

std::uint32_t esrAcbfRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData);
std::uint32_t esrAcbfUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pFpfnCB, void** ppUserData);
std::uint32_t esrAcbfRegisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void* pUserData);
std::uint32_t esrAcbfUnregisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void** pData);
// The newest result callback alone receives each record.
std::uint32_t esrAcbfRegisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void* pUserData);
std::uint32_t esrAcbfUnregisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void** pData);
