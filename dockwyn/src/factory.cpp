// The plug-in's way in: the exported entry and the class factory that makes device components.
#include <cstring>
#include <new>

#include "device.h"
#include "entry.h"
#include "request.h"

namespace dockwyn {

namespace {

constexpr char kDisplayName[] = "Palm Handheld";
constexpr char kComponentName[] = "dockwyn";
constexpr char kInfoText[] =
    "dockwyn: shows a Palm handheld and its memory cards, and writes, deletes and renames tracks on them over USB.";

// Copies up to size bytes; no terminator is added when the text fills the buffer.
void copyText(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return;
  std::strncpy(buffer, text, static_cast<std::size_t>(size));
}

}  // namespace

// The count starts at 0, so ZebCreateComponentInstance takes the first reference, and the Release
// that brings it back to 0 destroys the object through Destroy. The factory holds its own
// reference on the host context and passes the context on to the devices it makes.
class CZebPalmFactory final : public IZebComponentFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IZebComponentFactory) {
      AddRef();
      *out = static_cast<IZebComponentFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refCount_); }
  ULONG Release() override {
    // The new count is kept in a local, because the object is gone once Destroy(1) returns and
    // refCount_ can no longer be read.
    LONG n = --refCount_;
    if (n == 0) {
      Destroy(1);
      return 0;
    }
    return static_cast<ULONG>(n);
  }
  HRESULT GetClassCount(int* count) override {
    if (count) *count = 1;
    return S_OK;
  }
  HRESULT GetClassInfo(CLSID* classId, int* flag) override {
    if (flag) *flag = 1;
    if (classId) *classId = CLSID_ZebPalmDevice;
    return S_OK;
  }
  HRESULT GetClassOption(LONG_PTR, int* value) override {
    if (value) *value = 0;
    return S_OK;
  }
  HRESULT Reserved6(LONG_PTR, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetHostContext(IUnknown* hostContext) override {
    // The new context is referenced before the old one is let go, so that setting the same pointer
    // again can't drop its last reference in between. Null just clears the context.
    if (hostContext) hostContext->AddRef();
    if (hostContext_) hostContext_->Release();
    hostContext_ = hostContext;
    return S_OK;
  }
  HRESULT CreateInstance(const CLSID* classId, void** out) override {
    if (!classId || !(*classId == CLSID_ZebPalmDevice)) return E_NOINTERFACE;
    if (!out) return E_INVALIDARG;
    // A failed allocation gives null here in place of an exception, and the caller gets
    // E_OUTOFMEMORY with a null pointer.
    auto* device = new (std::nothrow) CZebPalmDevice();
    if (!device) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = static_cast<IZebDevice*>(device);
    device->SetHostContext(hostContext_);
    // This reference belongs to the caller, who ends it with Release.
    device->AddRef();
    return S_OK;
  }
  HRESULT GetDisplayName(char* buffer, int size) override {
    copyText(buffer, size, kDisplayName);
    return S_OK;
  }
  HRESULT GetClassFlags(int* a, int* b, int* c) override {
    // The first value is read as well as written, so the caller must set it beforehand: 5 comes
    // back as 1, and 0 stays 0.
    if (a) *a = *a != 0 ? 1 : 0;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  HRESULT GetInfoText(char* buffer, int size) override {
    copyText(buffer, size, kInfoText);
    return S_OK;
  }
  HRESULT GetComponentName(char* buffer, int size) override {
    copyText(buffer, size, kComponentName);
    return S_OK;
  }
  HRESULT Reserved13() override { return S_OK; }
  // Bit 0 of flags decides whether the object is deleted too; with it clear, only the host context
  // is released. The pointer is nulled so that a second call doesn't release it again.
  void Destroy(unsigned flags) override {
    if (hostContext_) hostContext_->Release();
    hostContext_ = nullptr;
    if (flags & 1) delete this;
  }
  HRESULT SupportsClass(const CLSID* classId) override {
    return classId && *classId == CLSID_ZebPalmDevice ? S_OK : E_NOINTERFACE;
  }

 private:
  std::atomic<LONG> refCount_{0};
  IUnknown* hostContext_ = nullptr;
};

}  // namespace dockwyn

HRESULT ZebCreateComponentInstance(IZebComponentFactory** out) {
  if (!out) return E_INVALIDARG;
  auto* factory = new (std::nothrow) dockwyn::CZebPalmFactory();
  *out = factory;
  if (!factory) return E_OUTOFMEMORY;
  factory->AddRef();
  return S_OK;
}
