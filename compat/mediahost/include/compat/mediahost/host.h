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

namespace orv::mediahost {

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

  IUnknown* context();
  IUnknown* trackInfoProvider();
  IZebTransferSink* sink();

  void setTrack(DWORD trackId, const std::string& title, const std::string& artist);
  // Progress reports answer a failure (the host's cancel) once this many have arrived (0: never).
  void cancelAfterProgressReports(int count);

  int refreshes() const;
  // The "ForceRefresh" notifications that named this sender (the plug-in names its device or a storage).
  int refreshesFrom(const IUnknown* sender) const;
  std::vector<Completion> completions() const;
  // Called with each finished transfer as the plug-in reports it, on the plug-in's thread: a write is
  // reported before the plug-in's connection goes on, so that what the write left is there to be read.
  void onTransferComplete(std::function<void(const Completion&)> told);
  std::vector<Progress> progressReports() const;
  // Waits until ready() holds and no "ForceRefresh" has arrived for quietMs; false after timeoutMs.
  bool waitSettled(const std::function<bool()>& ready, unsigned quietMs, unsigned timeoutMs);

  // Parts used by the objects.
  struct Impl;

 private:
  Impl* impl_;
};

// The properties of one track, handed to the plug-in's conversion call: numbers and texts by name.
// Reading a name never set fails; one read can be made to fail with a chosen result (tests).
class PropertySet final : public IZebPropertySet {
 public:
  PropertySet() = default;
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  void setNumber(const std::string& name, LONG value);
  void setString(const std::string& name, const std::string& text);
  bool number(const std::string& name, LONG* value) const;
  bool string(const std::string& name, std::string* text) const;
  void failReadOf(const std::string& name, HRESULT result);
  std::vector<std::string> writes() const;  // the names written by the plug-in, in order

  // IZebPropertySet (the set lives on the host's stack: the counts are kept for the COM rules only)
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
  HRESULT SetValue(const char* name, LONG value) override;
  HRESULT GetValue(const char* name, LONG* value) override;
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT SetText(const char* name, IZebBuffer* text) override;
  HRESULT GetText(const char* name, IZebBuffer** text) override;

 private:
  mutable std::mutex mutex_;
  std::atomic<LONG> refs_{1};
  std::map<std::string, LONG> numbers_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, HRESULT> failures_;
  std::vector<std::string> writes_;
};

// The owner of a storage's status pane: counts the times the plug-in says the pane went away.
class PaneOwner final : public IZebPaneOwner {
 public:
  LONG_PTR PaneClosed(LONG_PTR code) override {
    closes_ += code == -1 ? 1 : 0;
    return 0;
  }
  int closes() const { return closes_; }

 private:
  std::atomic<int> closes_{0};
};

// Loads a plug-in library and answers its factory (one reference), or null with a message.
class PluginLibrary {
 public:
  ~PluginLibrary();
  IZebComponentFactory* load(const std::string& path, std::string* error);

 private:
  void* module_ = nullptr;
};

}  // namespace orv::mediahost
