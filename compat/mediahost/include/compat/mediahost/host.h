// The host's side of the plug-in interfaces, enough to drive a plug-in: the host context (object
// factory and notifications), the track information provider and the transfer sink. Used by the
// command-line host and by tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compat/mediahost/mediahost.h"

namespace mediahost {

class Host {
 public:
  struct Completion {
    int kind;
    DWORD deviceId;
    int storageIndex;
    HRESULT result;
  };
  struct Progress {
    DWORD done;
    DWORD total;
  };

  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IUnknown* Context();
  IUnknown* TrackInfoProvider();
  IZebTransferSink* Sink();

  void SetTrack(DWORD trackId, const std::string& title, const std::string& artist);
  // Progress reports answer a failure (the host's cancel) once this many have arrived (0: never).
  void CancelAfterProgressReports(int count);

  int Refreshes() const;
  std::vector<Completion> Completions() const;
  std::vector<Progress> ProgressReports() const;
  // Waits until ready() holds and no "ForceRefresh" has arrived for quietMs; false after timeoutMs.
  bool WaitSettled(const std::function<bool()>& ready, unsigned quietMs, unsigned timeoutMs);

  // Parts used by the objects.
  struct Impl;

 private:
  Impl* impl_;
};

// Loads a plug-in library and answers its factory (one reference), or null with a message.
class PluginLibrary {
 public:
  ~PluginLibrary();
  IZebComponentFactory* Load(const std::string& path, std::string* error);

 private:
  void* module_ = nullptr;
};

}  // namespace mediahost
