// The recognizer's flat interface as the player calls it. Until the recognizer library is linked,
// miravel_app_speechfake provides recording stand-ins for these functions. Every function returns
// 0 for success or a positive interface code.
#pragma once

#include <cstdint>

using EsrEngineHandle = std::uint32_t;   // the only engine is 0
using EsrVocabSetHandle = std::int32_t;  // -1 when none

struct EsrInitData {
  std::uint32_t mask;  // bit i: resource image i supplied
  const void* images[11];
};

struct EsrPcmAttrs {
  std::uint32_t sampleRate;
  std::uint32_t bitsPerSample;
  std::uint32_t channels;
};

struct EsrAttrs {
  std::uint32_t Valid;      // word 0: the attributes carried
  std::uint32_t value[11];  // words 1 to 11
};

struct EsrTaskInfo {
  std::uint32_t started;
  std::uint32_t ulTaskId;
};

struct EsrBaseformInfo {
  const char* text;
  std::uint32_t stringType;
  std::uint32_t value;
};

struct EsrResult;  // the phrase record handed to a result callback
using EsrPhraseHandle = const EsrResult*;

// One annotation of a recognised phrase: type 0 an integer annotation of a vocabulary word (value),
// type 2 a word of an extension list (extValue, the value given with its baseform).
struct EsrAnnotation {
  std::uint32_t type;
  std::int32_t value;
  std::int32_t extValue;
};

using EsrErrorCallback = int (*)(EsrEngineHandle engine, int code, void* userData);
using EsrAudioCallback = int (*)(EsrEngineHandle engine, int state, void* userData);
using EsrStateCallback = void (*)(EsrEngineHandle engine, int oldState, int newState, void* userData);
using EsrBaseformResultCallback = int (*)(EsrEngineHandle engine, const void* record, std::uint32_t size,
                                          void* userData);
using EsrResultCallback = int (*)(EsrEngineHandle engine, int rejected, EsrVocabSetHandle vocabSet,
                                  std::uint32_t vocabId, EsrPhraseHandle phrase, void* userData);

int esrCreate(EsrEngineHandle* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* PCMAttrs, EsrAttrs* ESRAttrs);
int esrDestroy(EsrEngineHandle hEngine, EsrInitData** ppInitData);
int esrStartEngineTask(EsrEngineHandle hEngine, EsrTaskInfo* pTaskInfo, std::uint32_t StackSize);
int esrStopEngineTask(EsrEngineHandle hEngine);
int esrRegisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pfnCB, void* pUserData);
int esrUnregisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pfnCB, void** ppUserData);
int esrRegisterAudioCB(EsrEngineHandle hEngine, EsrAudioCallback pFpfnCB, void* pUserData);
int esrUnregisterAudioCB(EsrEngineHandle hEngine, EsrAudioCallback pfnCB, void** ppUserData);

int esrRecoInitialize(EsrEngineHandle hEngine);
int esrRecoUninitialize(EsrEngineHandle hEngine);
int esrRecoRegisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pfnCB, void* pUserData);
int esrRecoUnregisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pFpfnCB, void** ppUserData);
int esrRecoRegisterStateChangeCB(EsrEngineHandle hEngine, EsrStateCallback pfnCB, void* pUserData);
int esrRecoUnregisterStateChangeCB(EsrEngineHandle hEngine, EsrStateCallback pfnCB, void** pData);
int esrRecoRegisterVocab(EsrEngineHandle hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                         EsrResultCallback RecoCB, void* pUserData);
int esrRecoUnregisterVocab(EsrEngineHandle hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                           void** ppUserData);
int esrRecoEnableVocab(EsrEngineHandle hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId);
int esrRecoDisableVocab(EsrEngineHandle hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId);
int esrRecoStartListening(EsrEngineHandle hEngine, std::uint32_t audioMode);
int esrRecoStopListening(EsrEngineHandle hEngine);

int esrAcbfInitialize(EsrEngineHandle hEngine);
int esrAcbfUninitialize(EsrEngineHandle hEngine);
int esrAcbfRegisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pfnCB, void* pUserData);
int esrAcbfUnregisterErrorCB(EsrEngineHandle hEngine, EsrErrorCallback pFpfnCB, void** ppUserData);
int esrAcbfRegisterStateChangeCB(EsrEngineHandle hEngine, EsrStateCallback pfnCB, void* pUserData);
int esrAcbfUnregisterStateChangeCB(EsrEngineHandle hEngine, EsrStateCallback pfnCB, void** pData);
// The newest result callback alone receives each baseform record (valid only during the call).
int esrAcbfRegisterResultCB(EsrEngineHandle hEngine, EsrBaseformResultCallback pfnCB, void* pUserData);
int esrAcbfUnregisterResultCB(EsrEngineHandle hEngine, EsrBaseformResultCallback pfnCB, void** pData);

int esrVmgrRegisterVocabSet(const void* pVocabSet, EsrVocabSetHandle* phVocabSet);
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle hVocabSet, const void** ppVocabSet);
int esrVmgrAddBaseformToList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const EsrBaseformInfo* pInfo,
                             const void* baseform, std::uint32_t iLen);
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const void* baseform,
                                  std::uint32_t iLen);
int esrVmgrCommitBaseformChanges();

// The text of a recognised phrase (at most size - 1 bytes and a NUL), and its annotations: with a
// null array only the number is stored behind count; otherwise count is the array's capacity.
int esrVmgrQueryPhraseText(EsrPhraseHandle hPhrase, char* text, std::uint32_t size);
int esrVmgrQueryPhraseAnnotations(EsrPhraseHandle hPhrase, EsrAnnotation* annots, std::uint32_t* count);
// Captured samples for the listening engine; the bytes taken are stored behind pBytesUsed.
int esrEnqueuePCM(EsrEngineHandle hEngine, const void* pPCM, std::uint32_t NumBytes, std::uint32_t* pBytesUsed);
