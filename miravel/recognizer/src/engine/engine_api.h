// Engine flat functions: one per engine operation. Each looks the handle up in the engine's
// registry, checks the object's kind or type and runs the operation; the result is 0 or a
// handle or count on success, a negative engine code on failure. No state, no locks: callers
// hold the interface's engine lock.
#pragma once

#include <cstdint>

#include "engine/engine.h"

// Drives the recognition engine through integer handles: eseOpen yields a task handle, the install
// and audio request calls turn that into service and audio handles, and the remaining calls act on
// one of these. Listeners are plain function pointers that get a handle as their first argument,
// so one function can serve several objects. A handle stays valid until its object is uninstalled,
// released or closed with the task; after that the number may go to a new object, so callers must
// drop it.
std::int32_t eseOpen(const void* unused);
// Refused with ESE_RUNNING while the task is started, so eseStop has to come first. Objects the
// task still owns are removed with it.
std::int32_t eseClose(std::int32_t task);
std::int32_t eseStart(std::int32_t task);
std::int32_t eseStop(std::int32_t task);
// Takes ids 1 to 3 and values of zero or more; the value is copied during the call.
std::int32_t eseSetAttr(std::int32_t task, std::int32_t id, const std::int32_t* value);
std::int32_t eseRegisterErrorListener(std::int32_t task, EseErrorFn f);
std::int32_t eseRegisterIdleListener(std::int32_t task, EseTaskFn f);
std::int32_t eseRegisterBusyListener(std::int32_t task, EseTaskFn f);
std::int32_t eseInstallRecognitionService(std::int32_t task, const void* table);
std::int32_t eseInstallacousticBaseformService(std::int32_t task, const void* table);
std::int32_t eseUninstallService(std::int32_t service);
std::int32_t eseRequestInputAudio(std::int32_t task, const void* table);
std::int32_t eseReleaseAudio(std::int32_t audio);

std::int32_t serviceOn(std::int32_t service);
std::int32_t serviceOff(std::int32_t service);
std::int32_t serviceCancel(std::int32_t service);
std::int32_t servicePause(std::int32_t service);
std::int32_t serviceSet(std::int32_t service, std::int32_t id, const std::int32_t* value);
std::int32_t serviceQuery(std::int32_t service, std::int32_t id, std::int32_t* result);
// The audio handle comes first, unlike in the other service calls.
std::int32_t serviceConnectAudio(std::int32_t audio, std::int32_t service);
std::int32_t serviceDisconnectAudio(std::int32_t audio, std::int32_t service);
std::int32_t serviceRegisterErrorListener(std::int32_t service, EseErrorFn f);
std::int32_t serviceUnregisterErrorListener(std::int32_t service, EseErrorFn f);
std::int32_t serviceRegisterEndListener(std::int32_t service, EseEndFn f);
std::int32_t serviceUnregisterEndListener(std::int32_t service, EseEndFn f);
std::int32_t serviceRegisterStateListener(std::int32_t service, EseStateFn f);
std::int32_t serviceUnregisterStateListener(std::int32_t service, EseStateFn f);
// Fails with ESE_MISSING while the service's chain holds no decoder module.
std::int32_t recognitionRegisterResultListener(std::int32_t service, EseResultFn f);
std::int32_t recognitionUnregisterResultListener(std::int32_t service, EseResultFn f);
std::int32_t recognitionInstallVocab(std::int32_t service, std::int32_t set, std::int32_t vocab);
std::int32_t recognitionUninstallVocab(std::int32_t service, std::int32_t set, std::int32_t vocab);
std::int32_t recognitionEnableVocab(std::int32_t service, std::int32_t set, std::int32_t vocab);
std::int32_t recognitionDisableVocab(std::int32_t service, std::int32_t set, std::int32_t vocab);
std::int32_t recognitionGetNBest(std::int32_t service, std::int32_t size, void* buffer, std::int32_t* count);
std::int32_t acbfRegisterResultListener(std::int32_t service, EseBaseformFn f);
std::int32_t acbfUnregisterResultListener(std::int32_t service, EseBaseformFn f);

std::int32_t audioInMicOn(std::int32_t audio);
std::int32_t audioInMicOff(std::int32_t audio);
std::int32_t audioInPcmReady(std::int32_t audio);
std::int32_t audioInPcmPutDi(std::int32_t audio, const std::int16_t* samples, std::int32_t count);
