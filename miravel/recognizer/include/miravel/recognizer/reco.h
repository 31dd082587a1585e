// The recognizer's recognition interface: one recognition context per engine, the vocabularies it
// listens for, listening itself, and the results delivered to the application's callbacks with
// the queries that turn a result into text and annotations. Every function returns 0 or a
// positive interface code (esr.h).
#pragma once

#include <cstdint>

#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/vmgr.h"

// Interface codes of these functions (besides those of esr.h and vmgr.h).
enum : std::uint32_t {
  ESR_NOT_INITIALIZED = 2,  // no recognition context
  ESR_ALREADY_INITIALIZED = 12,
  ESR_UNKNOWN_VOCAB = 20,
  ESR_STATE_CBS_REGISTERED = 47,
  ESR_NOT_INSTALLED = 49,
  ESR_BAD_ENTRY = 73,
  ESR_LISTEN_CBS_REGISTERED = 76,
  ESR_NBEST_CB_REGISTERED = 80,
};

// Errors the engine reports to the recognition error callbacks while listening.
enum : std::uint32_t {
  ESR_ERR_QUEUE_FULL = 100,
  ESR_ERR_DETECTOR = 101,
  ESR_ERR_PASS = 102,
  ESR_ERR_NOTHING_ENABLED = 105,
  ESR_ERR_NOTHING_INSTALLED = 106,
  ESR_ERR_SHORT_INPUT = 107,
  ESR_ERR_NO_RESULT = 109,    // the utterance ended without a decoded word
  ESR_ERR_NO_NBEST_CB = 111,  // an N-best size above 1 is set, and no N-best callback takes the list
};

// Recognition states told to the state-change callbacks: 0 set-up or take-down (or no listening
// was ever requested), 1 ready, 2 listening, 3 delivering a result (and after error 109).
enum : std::uint32_t { ESR_RECO_SETUP = 0, ESR_RECO_READY = 1, ESR_RECO_LISTENING = 2, ESR_RECO_DELIVERING = 3 };

// Callbacks, all called on the engine task without the engine lock held.
using EsrRecoResultCB = int (*)(std::uint32_t hEngine, std::uint32_t rejected, EsrVocabSetHandle hVocabSet,
                                std::uint32_t VocabId, EsrPhraseHandle hPhrase, void* user);
using EsrRecoStateCB = void (*)(std::uint32_t hEngine, std::uint32_t oldState, std::uint32_t newState, void* user);

std::uint32_t esrRecoInitialize(std::uint32_t hEngine);
std::uint32_t esrRecoUninitialize(std::uint32_t hEngine);
std::uint32_t esrRecoRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData);
std::uint32_t esrRecoUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pFpfnCB, void** ppUserData);
std::uint32_t esrRecoRegisterStateChangeCB(std::uint32_t hEngine, EsrRecoStateCB pfnCB, void* pUserData);
std::uint32_t esrRecoUnregisterStateChangeCB(std::uint32_t hEngine, EsrRecoStateCB pfnCB, void** pData);

// Installs a vocabulary of a registered set in the recognition service; its results go to RecoCB.
std::uint32_t esrRecoRegisterVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                                   EsrRecoResultCB RecoCB, void* pUserData);
std::uint32_t esrRecoUnregisterVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                                     void** ppUserData);
std::uint32_t esrRecoEnableVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId);
std::uint32_t esrRecoDisableVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId);

// Audio mode 0 asks the application for audio through the engine's audio callbacks; audio mode 1
// expects it to feed samples unasked. How a stop works is the listening mode (attribute bit 5).
std::uint32_t esrRecoStartListening(std::uint32_t hEngine, std::uint32_t audioMode);
std::uint32_t esrRecoStopListening(std::uint32_t hEngine);

// The text of entry `entry` (from 1) of the result being delivered, in the set's string type
// (*pStrType). *piLen is the size of pszPhrase in bytes on entry and the size needed, the
// terminator included, on success; a null pszPhrase only asks for the size.
std::uint32_t esrRecoQueryResultText(std::uint32_t hEngine, EsrPhraseHandle hPhrase, std::uint32_t entry,
                                     EsrVocabSetHandle* phVocabSet, std::uint32_t* pVocabId, void* pszPhrase,
                                     std::uint32_t* piLen, std::uint32_t* pStrType, std::uint32_t* pRejected,
                                     std::int32_t* pScore);
// The annotations of one entry: *piLen is the capacity of pAnnots in records on entry and their
// number on success; a null pAnnots only counts them.
std::uint32_t esrRecoQueryResultAnnotations(std::uint32_t hEngine, EsrPhraseHandle hPhrase, std::uint32_t entry,
                                            EsrVocabSetHandle* phVocabSet, std::uint32_t* pVocabId,
                                            EsrAnnotation* pAnnots, std::uint32_t* piLen, std::uint32_t* pRejected,
                                            std::int32_t* pScore);
