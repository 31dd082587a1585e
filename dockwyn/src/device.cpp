/*
 * Gives the host its view of one handheld: COM identity and lifetime, the storage table,
 * conversion answers and the hand-over of tracks to storages. The host context must be set before
 * Init, which queries it for the notify interface and then opens the settings and loads the USB
 * library. Storage objects are made on first use in a table sized from storageCount_, which the
 * storage list reply sets on the connection thread. Host calls and that thread both reach the
 * table, so lock_ guards it.
 */
#include "device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compat/ui/ui.h"
#include "request.h"
#include "resources.h"
#include "settings_dialog.h"
#include "storage.h"

namespace dockwyn {

namespace {

constexpr char kDeviceName[] = "Palm Handheld";

}  // namespace

CZebPalmDevice::CZebPalmDevice() = default;

// Close comes first, while the transfer sink and the other host interfaces are still held for
// whatever reports during the shutdown.
CZebPalmDevice::~CZebPalmDevice() {
  Close();
  if (objectFactory_) objectFactory_->Release();
  if (transferSink_) transferSink_->Release();
  if (hostContext_) hostContext_->Release();
  if (trackInfoProvider_) trackInfoProvider_->Release();
  if (hostNotify_) hostNotify_->Release();
}

// IUnknown is answered with the IZebDevice pointer, so identity comparisons hold although several
// bases derive from IUnknown. The callback interface is not offered here; storages get it through
// callback().
HRESULT CZebPalmDevice::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IZebDevice) *out = static_cast<IZebDevice*>(this);
  else if (iid == IID_IZebConversion) *out = static_cast<IZebConversion*>(this);
  else if (iid == IID_IZebNamedQuery) *out = static_cast<IZebNamedQuery*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CZebPalmDevice::AddRef() { return static_cast<ULONG>(++refCount_); }

// The count starts at 0, so whoever creates the device must AddRef it first. After the delete no
// member may be touched, hence the local n.
ULONG CZebPalmDevice::Release() {
  LONG n = --refCount_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

// May run twice, from the host and again from the destructor: ReleaseStorages leaves a null table
// of capacity 0, so a second pass finds no storage to release.
HRESULT CZebPalmDevice::Close() {
  UnloadUsbLibrary();
  ReleaseStorages();
  return S_OK;
}

HRESULT CZebPalmDevice::SetHostContext(IUnknown* hostContext) {
  // The new context is referenced before the old one is released, so setting the same object again
  // cannot destroy it. Init does likewise.
  if (hostContext) hostContext->AddRef();
  if (hostContext_) hostContext_->Release();
  hostContext_ = hostContext;
  // The factory came from the previous context and must not outlive it. A null context therefore
  // clears both, then answers E_INVALIDARG.
  if (objectFactory_) {
    objectFactory_->Release();
    objectFactory_ = nullptr;
  }
  if (!hostContext_) return E_INVALIDARG;
  return hostContext_->QueryInterface(IID_IZebObjectFactory, reinterpret_cast<void**>(&objectFactory_));
}

HRESULT CZebPalmDevice::Init(IZebTransferSink* sink, IUnknown* trackInfoProvider, DWORD deviceId) {
  deviceId_ = deviceId;
  if (trackInfoProvider) trackInfoProvider->AddRef();
  if (trackInfoProvider_) trackInfoProvider_->Release();
  trackInfoProvider_ = trackInfoProvider;
  if (sink) sink->AddRef();
  if (transferSink_) transferSink_->Release();
  transferSink_ = sink;
  if (hostNotify_) {
    hostNotify_->Release();
    hostNotify_ = nullptr;
  }
  // The result is ignored because the notify interface is optional: while the pointer is null,
  // notifyForceRefresh does nothing.
  if (hostContext_) hostContext_->QueryInterface(IID_IZebHostNotify, reinterpret_cast<void**>(&hostNotify_));
  conversion_.openKey();
  LoadUsbLibrary();
  return S_OK;
}

// Fits the table to storageCount_, with at least one entry, so index 0 works before the handheld
// has reported. The caller holds lock_. Going from 1 entry to 3 keeps object 0 and leaves 1 and 2
// empty; going from 3 to 1 releases objects 1 and 2. A resize invalidates every StorageEntry
// pointer handed out earlier.
HRESULT CZebPalmDevice::sizeStorageTable(unsigned* count) {
  if (storageCount_ != 0 && storages_ && storageCapacity_ == storageCount_) {
    *count = storageCount_;
    return S_OK;
  }
  unsigned wanted = storageCount_ <= 1 ? 1 : storageCount_;
  if (wanted == storageCapacity_ && storages_) {
    *count = wanted;
    return S_OK;
  }
  auto* table = static_cast<StorageEntry*>(std::calloc(wanted, sizeof(StorageEntry)));
  if (!table) return E_OUTOFMEMORY;
  unsigned kept = std::min(wanted, storageCapacity_);
  // Only the objects move over. Ids, names and sizes stay zero until onStorageList fills them in.
  for (unsigned i = 0; i < kept; ++i) table[i].object = storages_[i].object;
  for (unsigned i = kept; i < storageCapacity_; ++i)
    if (storages_[i].object) storages_[i].object->Release();
  std::free(storages_);
  storages_ = table;
  storageCapacity_ = wanted;
  storageIdsFresh_ = false;
  *count = wanted;
  return S_OK;
}

HRESULT CZebPalmDevice::GetStorageCount(unsigned* count) {
  unsigned n = 0;
  HRESULT hr;
  {
    sys::Held held(lock_);
    hr = sizeStorageTable(&n);
  }
  if (hr == E_OUTOFMEMORY) ReleaseStorages();
  if (count) *count = n;
  return hr;
}

unsigned CZebPalmDevice::StorageCount() {
  unsigned n = 0;
  return SUCCEEDED(GetStorageCount(&n)) ? n : 0;
}

// Holds lock_ while GetStorageCount takes it again, so the lock has to be re-entrant.
HRESULT CZebPalmDevice::GetStorage(unsigned index, IZebStorage** out) {
  sys::Held held(lock_);
  unsigned count = 0;
  HRESULT hr = GetStorageCount(&count);
  if (FAILED(hr)) return hr;
  if (index >= count) return E_INVALIDARG;
  StorageEntry& entry = storages_[index];
  if (!entry.object) {
    auto* storage = new (std::nothrow) CZebPalmStorage(deviceId_, this);
    if (!storage) return E_OUTOFMEMORY;
    // This working reference keeps the storage alive during setup. On success the table takes its
    // own; the Release below then drops the working one, which also disposes of a storage whose
    // setup failed.
    storage->AddRef();
    hr = storage->SetHostContext(hostContext_);
    if (SUCCEEDED(hr)) hr = storage->Init(callback(), trackInfoProvider_, static_cast<int>(index));
    if (SUCCEEDED(hr)) {
      storage->AddRef();
      entry.object = storage;
    }
    storage->Release();
    if (FAILED(hr)) return hr;
  }
  // The pointer is lent without a reference: it holds only as long as the table keeps the object.
  if (out) *out = entry.object;
  return S_OK;
}

HRESULT CZebPalmDevice::ReleaseStorage(unsigned index) {
  sys::Held held(lock_);
  unsigned count = 0;
  // If sizing fails, count stays 0 and any index is refused below.
  sizeStorageTable(&count);
  if (index >= count) return E_INVALIDARG;
  if (storages_[index].object) {
    storages_[index].object->Release();
    storages_[index].object = nullptr;
  }
  return S_OK;
}

HRESULT CZebPalmDevice::GetName(char* buffer, int size) {
  if (buffer && size > 0) copyBounded(buffer, static_cast<std::size_t>(size), kDeviceName, sizeof kDeviceName - 1);
  return S_OK;
}

HRESULT CZebPalmDevice::GetBitmap(HBITMAP* out) {
  if (!out) return E_FAIL;
  *out = LoadBitmap(moduleInstance(), MAKEINTRESOURCE(kBitmapDevice));
  return *out ? S_OK : E_FAIL;
}

// Answers 1 for convert and 0 for leave as is, both success codes. targetFormat needs room for
// kFormatText characters and is written in either case; the bit rate and VBR flag are written only
// when converting.
HRESULT CZebPalmDevice::QueryConversion(const char* format, int bitrate, int vbr, char* targetFormat,
                                        int* targetBitrate, int* targetVbr) {
  conversion_.LoadFormats();
  ConversionTarget target;
  bool convert = conversion_.NeedsConversion(format ? format : "", bitrate, vbr != 0, false, &target);
  if (targetFormat) copyBounded(targetFormat, kFormatText, target.format.data(), target.format.size());
  if (!convert) return 0;
  if (targetBitrate) *targetBitrate = target.bitrate;
  if (targetVbr) *targetVbr = 0;
  return 1;
}

HRESULT CZebPalmDevice::Configure(HWND parent) {
  const INT_PTR closed = showSettingsDialog(parent, conversion_);
  if (closed == IDABORT) return orv::mediahost::kSettingsNotSaved;
  return closed == IDOK ? S_OK : orv::mediahost::kConfigureCancelled;
}

// Reads the track's four properties and, only if conversion is due, overwrites them with the
// target's. Unlike QueryConversion it fails when no formats are known, and it takes video into
// account.
HRESULT CZebPalmDevice::ConvertTrackFormat(LONG_PTR, LONG_PTR, bool* converted, IZebPropertySet* properties) {
  if (!conversion_.LoadFormats()) return E_FAIL;
  if (!converted || !properties) return E_INVALIDARG;
  *converted = false;
  IZebBuffer* text = nullptr;
  HRESULT hr = properties->GetText("Format", &text);
  if (FAILED(hr)) return hr;
  std::string format;
  if (text) {
    // The host's buffer carries no length: at most a format name's worth is read.
    if (const char* bytes = static_cast<const char*>(text->GetBytes()))
      format.assign(bytes, strnlen(bytes, kFormatText - 1));
    text->Release();
  }
  LONG bitrate = 0, vbr = 0, video = 0;
  if (FAILED(hr = properties->GetValue("Bitrate", &bitrate))) return hr;
  if (FAILED(hr = properties->GetValue("VBR", &vbr))) return hr;
  if (FAILED(hr = properties->GetValue("HasVideo", &video))) return hr;
  ConversionTarget target;
  *converted = conversion_.NeedsConversion(format, bitrate, vbr != 0, video != 0, &target);
  if (!*converted) return S_OK;
  if (!objectFactory_) return E_FAIL;
  IZebBuffer* buffer = nullptr;
  hr = objectFactory_->CreateObject(CLSID_ZebBuffer, reinterpret_cast<void**>(&buffer));
  if (FAILED(hr)) return hr;
  if (!buffer) return E_FAIL;
  // The extra byte carries the terminator: a three-letter format name is sent as 4 bytes.
  hr = buffer->SetBytes(target.format.c_str(), static_cast<ULONG>(target.format.size() + 1));
  if (SUCCEEDED(hr)) hr = properties->SetText("Format", buffer);
  if (SUCCEEDED(hr)) hr = properties->SetValue("Bitrate", target.bitrate);
  if (SUCCEEDED(hr)) hr = properties->SetValue("VBR", target.vbr ? 1 : 0);
  if (SUCCEEDED(hr)) hr = properties->SetValue("HasVideo", target.video ? 1 : 0);
  buffer->Release();
  return hr;
}

// Index 0 is allowed with no handheld connected, matching the table's minimum of one entry. The
// null out pointer means the storage is made but not returned.
HRESULT CZebPalmDevice::PrepareStorage(unsigned index) {
  if (!connected() && index > 0) return orv::mediahost::kNoDeviceConnected;
  return GetStorage(index, nullptr);
}

HRESULT CZebPalmDevice::TransferTrack(unsigned storageIndex, LONG_PTR, const char* sourcePath, LONG_PTR, LONG_PTR c) {
  IZebStorage* storage = nullptr;
  HRESULT hr = GetStorage(storageIndex, &storage);
  if (FAILED(hr)) {
    // No request exists yet to report the failure, so the sink is told here as well as the caller.
    ReportComplete(orv::mediahost::kTransferWrite, static_cast<int>(storageIndex), 0, hr);
    return hr;
  }
  // Keeps the device alive until QueueWrite has returned.
  AddRef();
  hr = storage->QueueWrite(sourcePath, c, 0);
  Release();
  return hr;
}

// storageCount_ is left alone: after 3 reported storages, the next sizeStorageTable call allocates
// 3 empty entries again.
HRESULT CZebPalmDevice::ReleaseStorages() {
  sys::Held held(lock_);
  for (unsigned i = 0; i < storageCapacity_; ++i)
    if (storages_[i].object) storages_[i].object->Release();
  std::free(storages_);
  storages_ = nullptr;
  storageCapacity_ = 0;
  storageIdsFresh_ = false;
  return S_OK;
}

HRESULT CZebPalmDevice::GetQueryFlags(int* flags) {
  if (flags) *flags = 0;
  return S_OK;
}

HRESULT CZebPalmDevice::ReportComplete(int kind, int storageIndex, LONG_PTR, HRESULT result) {
  if (!transferSink_) return E_FAIL;
  return transferSink_->TransferComplete(kind, deviceId_, storageIndex, result);
}

// The sink's answer goes back unchanged. It matters because ContinueWrite calls a write off when
// its request's progress report fails.
HRESULT CZebPalmDevice::ReportProgress(int kind, int storageIndex, DWORD done, DWORD total, LONG_PTR extra) {
  if (!transferSink_) return E_FAIL;
  return transferSink_->TransferProgress(kind, deviceId_, storageIndex, done, total, extra);
}

StorageEntry* CZebPalmDevice::entry(int index) {
  if (index < 0 || static_cast<unsigned>(index) >= storageCapacity_ || !storages_) return nullptr;
  return &storages_[index];
}

// Returns a borrowed pointer, or null for an unknown id, making the storage object if the entry
// has none yet.
CZebPalmStorage* CZebPalmDevice::FindStorage(std::uint16_t storageId) {
  if (storageCapacity_ == 0) return nullptr;
  unsigned index = 0;  // while no storage is reported, the first entry stands for the handheld
  if (storageCount_ != 0) {
    if (!storageIdsFresh_) {
      storageIds_.clear();
      for (unsigned i = 0; i < storageCapacity_; ++i) storageIds_.emplace_back(storages_[i].storageId, i);
      std::sort(storageIds_.begin(), storageIds_.end());
      storageIdsFresh_ = true;
    }
    // Searching for the id paired with 0 finds its lowest entry. Table ids 7, 3, 7 sort to (3,1),
    // (7,0), (7,2): id 7 gives entry 0, while id 5 also lands on (7,0), differs and yields null.
    auto first = std::lower_bound(storageIds_.begin(), storageIds_.end(), std::make_pair(storageId, 0u));
    if (first == storageIds_.end() || first->first != storageId) return nullptr;
    index = first->second;
  }
  if (!storages_[index].object) GetStorage(index, nullptr);
  return index < storageCapacity_ && storages_ ? storages_[index].object : nullptr;  // the table may have gone
}

void CZebPalmDevice::RefreshStorages(int flag) {
  sys::Held held(lock_);
  for (unsigned i = 0; i < storageCapacity_; ++i)
    if (storages_[i].object) storages_[i].object->RefreshPane(flag);
}

// Nothing of such a reply is taken: it is said on the debugger output, and a request it leaves without
// an answer fails as any unanswered request does.
void CZebPalmDevice::onUnreadable(const std::string& what) {
  sys::debugOutput((std::string(orv::mediahost::kUnreadableReply) + what + "\n").c_str());
}

// onItem and onStorageList call this after their lock_ scope has ended, so that they do not hold
// the table locked while host code runs.
HRESULT CZebPalmDevice::notifyForceRefresh() {
  if (!hostNotify_) return S_OK;
  return hostNotify_->Notify(0, 0, "ForceRefresh", 0, 0, static_cast<IZebNamedQuery*>(this));
}

}  // namespace dockwyn
