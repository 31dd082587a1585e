/*
 * Plays the host side for a plug-in: it hands out COM-style objects for making buffers, taking
 * notifications, looking up track texts and reporting transfers, and records what the plug-in does
 * with them. The callbacks write to one shared Impl under its mutex, and the Host getters return
 * copies taken under the same mutex, so a caller can look on while plug-in threads run.
 * waitSettled polls that record until refreshes have stopped for a while. PropertySet is a
 * separate in-memory store with its own mutex that can be told to fail chosen reads, and
 * PluginLibrary opens a shared library and gets its component factory.
 */
#include "compat/mediahost/host.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace orv::mediahost {

namespace {

using Clock = std::chrono::steady_clock;

// Host objects are owned by the Host; their reference counts are kept for the COM rules only.
class Counted {
 protected:
  // Both return the count after the change. Reaching zero in drop() deletes nothing, because the
  // derived objects are members of Impl and live as long as it does.
  ULONG add() { return static_cast<ULONG>(++refs_); }
  ULONG drop() { return static_cast<ULONG>(--refs_); }
  std::atomic<LONG> refs_{1};
};

// The COM answer of an object that offers IUnknown and, when OFFERED is another id, one more interface:
// INTERFACE is the face it hands out for both.
template <class Interface, class Object>
HRESULT answerQuery(Object* self, REFIID iid, REFIID offered, void** out) {
  if (!out) return E_INVALIDARG;
  // An object with nothing beyond IUnknown passes IID_IUnknown as offered, which makes the second
  // test a repeat of the first.
  if (iid == IID_IUnknown || iid == offered) {
    *out = static_cast<Interface*>(self);
    // This reference belongs to the caller, who has to release it.
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A buffer of bytes, made by the object factory; frees itself on its last release.
class Buffer final : public IZebBuffer {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return answerQuery<IZebBuffer>(this, iid, IID_IUnknown, out);
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    LONG n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  // Copies the bytes in place of any earlier contents, so the caller may free its own memory
  // afterwards.
  HRESULT SetBytes(const void* bytes, ULONG length) override {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    bytes_.assign(p, p + length);
    return S_OK;
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  // The pointer stays the buffer's own and holds until the next SetBytes or the last Release.
  const void* GetBytes() override { return bytes_.data(); }

 private:
  std::atomic<LONG> refs_{1};
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

struct Host::Impl {
  // Guards the plain fields below, which plug-in callbacks write and Host methods read.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<DWORD, std::pair<std::string, std::string>> tracks;
  std::vector<Completion> completions;
  std::function<void(const Completion&)> onComplete;
  std::vector<Progress> progress;
  // Zero or less means that progress is never refused.
  int cancelAfter = 0;
  int refreshes = 0;
  // The sender's address serves as a key only: no reference is held, so it must not be
  // dereferenced later.
  std::map<const IUnknown*, int> refreshesBySender;  // a device and its storages: bounded by the storages
  // Starting at construction time makes waitSettled ask for a full quiet period even if no refresh
  // ever comes.
  Clock::time_point lastRefresh = Clock::now();

  // Two interfaces on one object with one shared count, so a reference taken through either face
  // may be released through the other.
  struct Context final : IZebObjectFactory, IZebHostNotify, Counted {
    Impl* impl;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_INVALIDARG;
      // IUnknown is answered with the factory face, the same one Host::context() returns, so that
      // comparing IUnknown pointers identifies the object.
      if (iid == IID_IUnknown || iid == IID_IZebObjectFactory) *out = static_cast<IZebObjectFactory*>(this);
      else if (iid == IID_IZebHostNotify) *out = static_cast<IZebHostNotify*>(this);
      else {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      add();
      return S_OK;
    }
    ULONG AddRef() override { return add(); }
    ULONG Release() override { return drop(); }
    // A new Buffer starts with a count of one, which becomes the caller's reference; that is why
    // no AddRef follows.
    HRESULT CreateObject(const CLSID& classId, void** out) override {
      if (!out) return E_INVALIDARG;
      *out = nullptr;
      if (!(classId == CLSID_ZebBuffer)) return E_NOINTERFACE;
      *out = static_cast<IZebBuffer*>(new Buffer());
      return S_OK;
    }
    HRESULT Notify(LONG_PTR, LONG_PTR, const char* name, LONG_PTR, LONG_PTR, IUnknown* sender) override {
      // Other notifications, and those without a name, are answered with S_OK but leave no record.
      if (name && std::strcmp(name, "ForceRefresh") == 0) {
        std::lock_guard lock(impl->mutex);
        ++impl->refreshes;
        ++impl->refreshesBySender[sender];
        // Restarts the quiet period that waitSettled measures.
        impl->lastRefresh = Clock::now();
        impl->changed.notify_all();
      }
      return S_OK;
    }
  } context;

  struct TrackInfo final : IZebTrackInfo, Counted {
    Impl* impl;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return answerQuery<IZebTrackInfo>(this, iid, IID_IZebTrackInfo, out);
    }
    ULONG AddRef() override { return add(); }
    ULONG Release() override { return drop(); }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetAttribute(DWORD trackId, int attribute, char* buffer, int size) override {
      if (!buffer || size <= 0) return E_INVALIDARG;
      std::lock_guard lock(impl->mutex);
      auto it = impl->tracks.find(trackId);
      if (it == impl->tracks.end()) return E_FAIL;
      const std::string* text = attribute == kAttributeTitle    ? &it->second.first
                                : attribute == kAttributeArtist ? &it->second.second
                                                                : nullptr;
      // An empty title or artist is answered like an unknown track, so the caller sees one kind of
      // "no text".
      if (!text || text->empty()) return E_FAIL;
      // Cuts the text to fit and still ends it with a zero: with size 4, "Title" arrives as "Tit".
      std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text->c_str());
      return S_OK;
    }
  } trackInfo;

  struct Sink final : IZebTransferSink, Counted {
    Impl* impl;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return answerQuery<IZebTransferSink>(this, iid, IID_IUnknown, out);
    }
    ULONG AddRef() override { return add(); }
    ULONG Release() override { return drop(); }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT TransferComplete(int kind, DWORD deviceId, int storageIndex, HRESULT result) override {
      const Completion done{kind, deviceId, storageIndex, result};
      // The callback is copied under the lock, so onTransferComplete may replace it meanwhile
      // without disturbing the call below.
      std::function<void(const Completion&)> told;
      {
        std::lock_guard lock(impl->mutex);
        impl->completions.push_back(done);
        told = impl->onComplete;
        impl->changed.notify_all();
      }
      if (told) told(done);  // without the lock: it may ask the host again
      return S_OK;
    }
    HRESULT TransferProgress(int, DWORD, int, DWORD done, DWORD total, LONG_PTR) override {
      std::lock_guard lock(impl->mutex);
      impl->progress.push_back({done, total});
      // The report is stored before the test: with cancelAfter 3, two reports pass and the third
      // gets E_FAIL, as do later ones, since the list never shrinks.
      if (impl->cancelAfter > 0 && static_cast<int>(impl->progress.size()) >= impl->cancelAfter) return E_FAIL;
      return S_OK;
    }
  } sink;
};

// The nested objects reach the shared state through these back pointers, so they are set before
// any object can be handed out.
Host::Host() : impl_(new Impl) {
  impl_->context.impl = impl_;
  impl_->trackInfo.impl = impl_;
  impl_->sink.impl = impl_;
}

// The nested objects go too, whatever their counts say, so the plug-in must have finished with
// them by now.
Host::~Host() { delete impl_; }

// These three return borrowed pointers: no reference is added for the caller.
IUnknown* Host::context() { return static_cast<IZebObjectFactory*>(&impl_->context); }
IUnknown* Host::trackInfoProvider() { return &impl_->trackInfo; }
IZebTransferSink* Host::sink() { return &impl_->sink; }

void Host::setTrack(DWORD trackId, const std::string& title, const std::string& artist) {
  std::lock_guard lock(impl_->mutex);
  impl_->tracks[trackId] = {title, artist};
}

// The count covers all reports since construction, not just those after this call: with 5 stored
// and a count of 3, the very next one is refused.
void Host::cancelAfterProgressReports(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->cancelAfter = count;
}

int Host::refreshes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refreshes;
}

std::vector<Host::Completion> Host::completions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->completions;
}

// Replaces the earlier callback; an empty function switches the calls off.
void Host::onTransferComplete(std::function<void(const Completion&)> told) {
  std::lock_guard lock(impl_->mutex);
  impl_->onComplete = std::move(told);
}

std::vector<Host::Progress> Host::progressReports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->progress;
}

int Host::refreshesFrom(const IUnknown* sender) const {
  std::lock_guard lock(impl_->mutex);
  // find() rather than [] keeps a mere question from adding an entry for an unknown sender.
  auto it = impl_->refreshesBySender.find(sender);
  return it == impl_->refreshesBySender.end() ? 0 : it->second;
}

// Succeeds once no refresh has come for quietMs and ready() holds. With quietMs 200 and a refresh
// 150 ms ago, ready() is not asked yet. It is called without the lock, so it may use the Host's
// getters.
bool Host::waitSettled(const std::function<bool()>& ready, unsigned quietMs, unsigned timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Clock::time_point last;
    {
      std::lock_guard lock(impl_->mutex);
      last = impl_->lastRefresh;
    }
    // Taken after reading the last refresh, so on a steady clock the difference cannot be
    // negative.
    auto now = Clock::now();
    if (now - last >= std::chrono::milliseconds(quietMs) && ready()) return true;
    // Tested after the success check, so even a timeoutMs of 0 gets one try.
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// setNumber and setString prepare values and, unlike SetValue and SetText, do not show up in
// writes().
void PropertySet::setNumber(const std::string& name, LONG value) {
  std::lock_guard lock(mutex_);
  numbers_[name] = value;
}

void PropertySet::setString(const std::string& name, const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_[name] = text;
}

bool PropertySet::number(const std::string& name, LONG* value) const {
  std::lock_guard lock(mutex_);
  auto it = numbers_.find(name);
  if (it == numbers_.end()) return false;
  *value = it->second;
  return true;
}

bool PropertySet::string(const std::string& name, std::string* text) const {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(name);
  if (it == texts_.end()) return false;
  *text = it->second;
  return true;
}

// Applies to GetValue and GetText alike and wins over a stored value; number() and string() ignore
// it and still see the real contents.
void PropertySet::failReadOf(const std::string& name, HRESULT result) {
  std::lock_guard lock(mutex_);
  failures_[name] = result;
}

// Names in call order, numbers and texts in one list, with repeats kept.
std::vector<std::string> PropertySet::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

HRESULT PropertySet::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IZebPropertySet*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT PropertySet::SetValue(const char* name, LONG value) {
  if (!name) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  numbers_[name] = value;
  writes_.push_back(name);
  return S_OK;
}

HRESULT PropertySet::GetValue(const char* name, LONG* value) {
  if (!name || !value) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(name); f != failures_.end()) return f->second;
  auto it = numbers_.find(name);
  // An unset name gets the same answer as a null argument, and *value is left untouched.
  if (it == numbers_.end()) return E_INVALIDARG;
  *value = it->second;
  return S_OK;
}

HRESULT PropertySet::SetText(const char* name, IZebBuffer* text) {
  if (!name || !text) return E_INVALIDARG;
  // Fetched before locking, so the buffer's code never runs while mutex_ is held.
  const char* bytes = static_cast<const char*>(text->GetBytes());
  std::lock_guard lock(mutex_);
  // Copies up to the first zero byte, so the text must be terminated; a null pointer is stored as
  // an empty text.
  texts_[name] = bytes ? bytes : "";
  writes_.push_back(name);
  return S_OK;
}

HRESULT PropertySet::GetText(const char* name, IZebBuffer** text) {
  if (!name || !text) return E_INVALIDARG;
  *text = nullptr;
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(name); f != failures_.end()) return f->second;
  auto it = texts_.find(name);
  if (it == texts_.end()) return E_INVALIDARG;
  auto* buffer = new Buffer();
  // The extra byte is the terminating zero, since GetBytes gives no length: "abc" is passed as 4
  // bytes.
  buffer->SetBytes(it->second.c_str(), static_cast<ULONG>(it->second.size() + 1));
  *text = buffer;
  return S_OK;
}

// Code of the factory and its objects lives in the library, so they must be released before this
// runs.
PluginLibrary::~PluginLibrary() {
  if (module_) dlclose(module_);
}

// Returns null on failure with the reason in *error, which must not be null. A library that opened
// but failed later stays open until the destructor.
IZebComponentFactory* PluginLibrary::load(const std::string& path, std::string* error) {
  // RTLD_NOW makes a missing symbol fail here instead of at some later call; RTLD_LOCAL keeps the
  // plug-in's symbols out of the lookup for libraries loaded afterwards.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    *error = dlerror();
    return nullptr;
  }
  auto create = reinterpret_cast<ZebCreateComponentInstanceFn>(dlsym(module_, "ZebCreateComponentInstance"));
  if (!create) {
    *error = "the library does not export ZebCreateComponentInstance";
    return nullptr;
  }
  IZebComponentFactory* factory = nullptr;
  HRESULT hr = create(&factory);
  if (FAILED(hr) || !factory) {
    *error = "ZebCreateComponentInstance failed";
    return nullptr;
  }
  return factory;
}

}  // namespace orv::mediahost
