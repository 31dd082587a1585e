#include "storage.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "compat/base/codepage.h"
#include "compat/handheld/wire.h"
#include "compat/ui/ui.h"
#include "device.h"
#include "request.h"
#include "resources.h"
#include "text.h"

namespace dockwyn {

namespace {

constexpr char kCardName[] = "Card";
constexpr std::size_t kDeviceNameField = orv::handheld::wire::kMostText + 1;  // the request's name field
constexpr std::size_t kMaxTrackIds = 1u << 20;

// The extension of a path, with its dot, as the platform's path splitting gives it.
std::string extension(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  return dot ? std::string(dot) : std::string();
}

}  // namespace

void fillHostItemInfo(const StorageItem& item, HostItemInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->storageId[0] = static_cast<std::uint8_t>(item.storageId >> 8);
  info->storageId[1] = static_cast<std::uint8_t>(item.storageId & 0xFF);
  const std::string_view name(item.name, item.nameLength);
  copyHostText(info->name, sizeof info->name, name);
  std::string_view title = item.text ? std::string_view(item.text) : std::string_view();
  if (title.empty()) {
    std::size_t slash = name.rfind('/');
    title = slash == std::string_view::npos ? name : name.substr(slash + 1);
  }
  copyHostText(info->title, sizeof info->title, title);
  copyHostText(info->name2, sizeof info->name2, name);
  info->one = 1;
  info->attribute = item.attribute;
  info->sizeBytes = item.sizeBytes;
}

CZebPalmStorage::CZebPalmStorage(DWORD deviceId, CZebPalmDevice* device)
    : deviceId_(deviceId), device_(device), items_(device->itemsListed()) {
  device_->AddRef();
}

CZebPalmStorage::~CZebPalmStorage() {
  DestroyPaneWindow();
  DropItems();
  if (hostNotify_) hostNotify_->Release();
  if (trackInfo_) trackInfo_->Release();
  if (deviceCallback_) deviceCallback_->Release();
  if (hostContext_) hostContext_->Release();
  if (trackInfoProvider_) trackInfoProvider_->Release();
  device_->Release();
  sys::debugOutput("~CZebPalmStorage\n");
}

HRESULT CZebPalmStorage::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IZebStorage || iid == IID_IZebStorageAlt)
    *out = static_cast<IZebStorage*>(this);
  else if (iid == IID_IZebStorage2) *out = static_cast<IZebStorage2*>(this);
  else if (iid == IID_IZebNamedQuery) *out = static_cast<IZebNamedQuery*>(this);
  else if (iid == IID_IZebStoragePane) *out = static_cast<IZebStoragePane*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CZebPalmStorage::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG CZebPalmStorage::Release() {
  LONG n = --refCount_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

HRESULT CZebPalmStorage::SetHostContext(IUnknown* hostContext) {
  if (hostContext) hostContext->AddRef();
  if (hostContext_) hostContext_->Release();
  hostContext_ = hostContext;
  return S_OK;
}

HRESULT CZebPalmStorage::Init(IZebDeviceCallback* callback, IUnknown* provider, int storageIndex) {
  if (callback) callback->AddRef();
  if (deviceCallback_) deviceCallback_->Release();
  deviceCallback_ = callback;
  if (provider) provider->AddRef();
  if (trackInfoProvider_) trackInfoProvider_->Release();
  trackInfoProvider_ = provider;
  storageIndex_ = storageIndex;
  if (!provider) return E_INVALIDARG;
  HRESULT hr = provider->QueryInterface(IID_IZebTrackInfo, reinterpret_cast<void**>(&trackInfo_));
  if (FAILED(hr)) return hr;
  if (!hostContext_) return E_INVALIDARG;
  return hostContext_->QueryInterface(IID_IZebHostNotify, reinterpret_cast<void**>(&hostNotify_));
}

HRESULT CZebPalmStorage::GetName(char* buffer, int size) {
  if (!device_) return E_FAIL;
  if (!buffer || size <= 0) return S_OK;
  sys::Held held(device_->deviceLock());
  StorageEntry* e = device_->entry(storageIndex_);
  const char* name = e && e->name[0] ? e->name : kCardName;
  copyHostText(buffer, static_cast<std::size_t>(size), name);
  return S_OK;
}

HRESULT CZebPalmStorage::GetBitmap(HBITMAP* out) {
  if (!out) return E_FAIL;
  *out = LoadBitmap(moduleInstance(), MAKEINTRESOURCE(kBitmapStorage));
  return *out ? S_OK : E_FAIL;
}

// The sizes are unsigned 32-bit, as the handheld reports them: a card of 2 GiB and more is an ordinary card.
HRESULT CZebPalmStorage::GetSpace(DWORD* used, DWORD* free, DWORD* total) {
  if (!device_) return E_FAIL;
  sys::Held held(device_->deviceLock());
  StorageEntry* e = device_->entry(storageIndex_);
  std::uint32_t u = e ? e->usedBytes : 0, t = e ? e->totalBytes : 0;
  if (used) *used = u;
  if (free) *free = u > t ? 0 : t - u;  // a card reported fuller than it is has no room
  if (total) *total = t == 0 ? 1 : t;
  return S_OK;
}

HRESULT CZebPalmStorage::GetItemCount(unsigned* count) {
  if (count) *count = ItemCount();
  return S_OK;
}

unsigned CZebPalmStorage::ItemCount() {
  sys::Held held(device_->deviceLock());
  return static_cast<unsigned>(items_.size());
}

HRESULT CZebPalmStorage::GetItem(unsigned index, LONG_PTR, HostItemInfo* info) {
  if (!device_ || !info) return E_FAIL;
  sys::Held held(device_->deviceLock());
  if (!device_->entry(storageIndex_)) return E_FAIL;
  StorageItem* item = items_.at(index);
  if (!item) return E_FAIL;
  fillHostItemInfo(*item, info);
  return S_OK;
}

StorageItem* CZebPalmStorage::findItem(std::uint16_t storageId, const char* name) {
  StorageEntry* e = device_->entry(storageIndex_);
  if (!e || e->storageId != storageId) return nullptr;
  for (StorageItem* item = items_.first(); item; item = item->next) {
    // The host names an item as its record shows it (host text, cut to the record's field): compare
    // that form, exactly.
    char held[sizeof HostItemInfo::name];
    copyHostText(held, sizeof held, std::string_view(item->name, item->nameLength));
    if (std::strcmp(held, name) == 0) return item;
  }
  return nullptr;
}

std::map<std::u16string, std::string> CZebPalmStorage::itemTitles() {
  std::map<std::u16string, std::string> titles;
  sys::Held held(device_->deviceLock());
  for (StorageItem* item = items_.first(); item; item = item->next)
    titles.emplace(wireNameKey(std::string_view(item->name, item->nameLength)), item->text ? item->text : "");
  return titles;
}

bool CZebPalmStorage::postAndWait(CPalmTransferRequest* request, int* status) {
  request->AddRef();  // for the connection thread
  if (FAILED(device_->PostToConnection(kMsgStartRequest, 0, reinterpret_cast<LPARAM>(request)))) {
    request->Release();
    return false;
  }
  request->WaitDone(status);
  return true;
}

HRESULT CZebPalmStorage::QueueDelete(const HostItemInfo* info) {
  if (!device_ || !info) return E_FAIL;
  const std::uint16_t storageId = static_cast<std::uint16_t>((info->storageId[0] << 8) | info->storageId[1]);
  char name[sizeof info->name];
  copyBounded(name, sizeof name, info->name, strnlen(info->name, sizeof info->name));
  std::string wireName;  // the item's name as the handheld knows it
  {
    sys::Held held(device_->deviceLock());
    StorageItem* item = findItem(storageId, name);
    if (!item) return E_FAIL;
    wireName.assign(item->name, item->nameLength);
  }
  auto* request = new (std::nothrow) CPalmTransferRequest();
  if (!request) return E_FAIL;
  request->AddRef();
  if (FAILED(request->InitDelete(storageId, wireName.c_str()))) {
    request->Release();
    return E_FAIL;
  }
  sys::debugOutput("                 Posting delete request\r\n");
  int status = kStatusPending;
  if (!postAndWait(request, &status)) {
    request->Release();
    return E_FAIL;
  }
  if (status == kStatusDone) {
    sys::Held held(device_->deviceLock());
    if (StorageItem* item = findItem(storageId, name)) {
      if (StorageEntry* e = device_->entry(storageIndex_))
        e->usedBytes = e->usedBytes >= item->sizeBytes ? e->usedBytes - item->sizeBytes : 0;
      items_.remove(item);
    }
  }
  request->SignalAck();
  request->Release();
  // A delete the handheld refused, or one dropped with the link, is a failure.
  return status == kStatusDone ? S_OK : E_FAIL;
}

HRESULT CZebPalmStorage::QueueRename(const char* newName) {
  if (!newName || !device_) return E_FAIL;
  // A name the handheld's text cannot hold would be another name ("??????"): the card keeps its own.
  if (!wireHolds(newName)) return E_INVALIDARG;
  auto* request = new (std::nothrow) CPalmTransferRequest();
  if (!request) return E_FAIL;
  request->AddRef();
  std::uint16_t storageId = 0;
  {
    sys::Held held(device_->deviceLock());
    StorageEntry* e = device_->entry(storageIndex_);
    if (!e) {
      request->Release();
      return E_FAIL;
    }
    storageId = e->storageId;
  }
  if (FAILED(request->InitRename(storageId, wireText(newName).c_str(), storageIndex_))) {
    request->Release();
    return E_FAIL;
  }
  int status = kStatusPending;
  if (!postAndWait(request, &status)) {
    request->Release();
    return E_FAIL;
  }
  HRESULT answer = E_FAIL;
  if (status == kStatusDone) {
    answer = S_OK;
    sys::Held held(device_->deviceLock());
    if (StorageEntry* e = device_->entry(storageIndex_))
      copyBounded(e->name, sizeof e->name, request->GetName(), request->GetNameLength());
  }
  request->SignalAck();
  request->Release();
  return answer;
}

bool CZebPalmStorage::hasTrackId() {
  std::lock_guard guard(transferMutex_);
  return haveTrackIds_ && transferPosition_ < transferTrackIds_.size();
}

std::string CZebPalmStorage::MakeDeviceFileName(const char* sourcePath, unsigned copy, bool* alike,
                                                std::string* shown) {
  if (alike) *alike = false;
  if (shown) shown->clear();
  std::string ext = wireText(extension(sourcePath));
  if (ext.size() > 32) ext.clear();
  std::string stem;
  bool haveId = false;
  DWORD trackId = 0;
  {
    std::lock_guard guard(transferMutex_);
    if (haveTrackIds_ && transferPosition_ < transferTrackIds_.size()) {
      trackId = transferTrackIds_[transferPosition_];
      haveId = true;
    }
  }
  if (haveId && trackInfo_) {
    auto attribute = [&](int which) {
      char buffer[orv::mediahost::kAttributeTextSize + 1] = {};
      HRESULT hr = trackInfo_->GetAttribute(trackId, which, buffer, orv::mediahost::kAttributeTextSize);
      buffer[orv::mediahost::kAttributeTextSize] = '\0';
      if (FAILED(hr)) return std::string();
      // A text longer than the buffer is what the buffer holds of it: a last character the host cut in two
      // is left out, never the whole text taken for one that is not UTF-8.
      const std::string_view text(buffer);
      return std::string(text.size() == orv::mediahost::kAttributeTextSize - 1 ? orv::base::wholeCharacters(text)
                                                                               : text);
    };
    const std::string title = attribute(orv::mediahost::kAttributeTitle),
                      artist = attribute(orv::mediahost::kAttributeArtist);
    stem = deviceFileStem(title, artist);
    if (alike) *alike = !wireHolds(title) || !wireHolds(artist);
    if (shown) *shown = wireText(title).substr(0, orv::handheld::wire::kMostText);
  } else {
    // No track of the host's list stands for this write: it has no title and no artist.
    stem = deviceFileStem("", "");
  }
  std::string number = copy > 1 ? " (" + std::to_string(copy) + ")" : std::string();
  std::size_t room = kDeviceNameField - 1 - ext.size() - number.size();
  if (stem.size() > room) stem.resize(room);
  return stem + number + ext;
}

HRESULT CZebPalmStorage::QueueWrite(const char* sourcePath, LONG_PTR, LONG_PTR) {
  if (!device_ || !device_->connected() || !sourcePath) return E_FAIL;
  // One write at a time per device: the connection sends one file at a time.
  std::lock_guard serial(device_->writeSerial());
  bool alike = false;
  std::string shown;
  std::string fileName = MakeDeviceFileName(sourcePath, 1, &alike, &shown);
  const std::map<std::u16string, std::string> titles = itemTitles();
  auto taken = [&](const std::string& wireName) { return titles.count(wireNameKey(wireName)) != 0; };
  // A track is the one its title and artist make it, as the handheld knows it from its tags, whatever name it
  // was given. A name on the card made from them is this track's where it says all of that: a track shown by
  // the same title (or by its name) under it is this one, and refused. A write that no track of the host's
  // list stands for has no title of its own to tell it apart, nor has one whose title the handheld's text
  // cannot hold (two Cyrillic titles of six letters both give "______"), nor one whose name a track the
  // handheld shows by another title holds ("ACDC Live" beside "AC/DC: Live?"): it takes the first free
  // numbered name, and the handheld, which reads the tags, refuses it where it holds it already.
  const bool undescribed = !hasTrackId() || alike;
  auto another = [&](const std::string& wireName) {
    const auto it = titles.find(wireNameKey(wireName));
    return undescribed || (it != titles.end() && !it->second.empty() && it->second != shown);
  };
  for (unsigned copy = 2; copy <= orv::handheld::wire::kMostCopies && taken(fileName) && another(fileName); ++copy)
    fileName = MakeDeviceFileName(sourcePath, copy);
  auto advance = [&] {
    std::lock_guard guard(transferMutex_);
    ++transferPosition_;
  };
  // A track past what the cards may hold together would be on the card unlisted, and could not be deleted
  // here: it is refused, and the host is told why.
  bool full = false;
  {
    sys::Held held(device_->deviceLock());
    full = items_.full();
  }
  if (full) {
    deviceCallback_->ReportComplete(orv::mediahost::kTransferWrite, storageIndex_, 0, orv::mediahost::kTooManyTracks);
    advance();
    return orv::mediahost::kTooManyTracks;
  }
  // A different track that comes out under the name of one already on the card never replaces it.
  if (taken(fileName)) {
    deviceCallback_->ReportComplete(orv::mediahost::kTransferWrite, storageIndex_, 0, orv::mediahost::kTrackExists);
    advance();
    return orv::mediahost::kTrackExists;
  }
  auto* request = new (std::nothrow) CPalmTransferRequest();
  if (!request) {
    deviceCallback_->ReportComplete(orv::mediahost::kTransferWrite, storageIndex_, 0, E_ACCESSDENIED);
    advance();
    return E_FAIL;
  }
  request->AddRef();
  bool ready = false;
  {
    sys::Held held(device_->deviceLock());
    StorageEntry* e = device_->entry(storageIndex_);
    ready =
        e && SUCCEEDED(request->InitWrite(e->storageId, fileName.c_str(), sourcePath, deviceCallback_, storageIndex_));
  }
  if (!ready) {
    deviceCallback_->ReportComplete(orv::mediahost::kTransferWrite, storageIndex_, 0, E_ACCESSDENIED);
    request->Release();
    return E_FAIL;
  }
  AddRef();  // for this call
  int status = kStatusPending;
  const bool posted = postAndWait(request, &status);
  HRESULT answer = E_FAIL;
  if (posted && status == kStatusDone) {
    answer = S_OK;
    if (StorageItem* item = request->MakeItemRecord()) AddItem(item, true);
  }
  deviceCallback_->ReportComplete(orv::mediahost::kTransferWrite, storageIndex_, 0, answer);
  request->SignalAck();
  request->Release();
  advance();
  Release();
  return answer;
}

HRESULT CZebPalmStorage::Refresh(int dropItems) {
  if (dropItems) DropItems();
  RefreshPane(1);
  return notifyForceRefresh();
}

HRESULT CZebPalmStorage::Reset() {
  sys::Held held(device_->deviceLock());
  if (StorageEntry* e = device_->entry(storageIndex_)) {
    e->usedBytes = e->totalBytes = 0;
    e->name[0] = '\0';
  }
  return S_OK;
}

HRESULT CZebPalmStorage::GetOption(int* value) {
  if (value) *value = 1;
  return S_OK;
}

HRESULT CZebPalmStorage::AnswerQuery(const char* name, LONG_PTR a, LONG_PTR b, LONG_PTR) {
  if (!name) return E_FAIL;
  auto is = [&](const char* query) { return strcasecmp(name, query) == 0; };
  auto intAt = [](LONG_PTR p) { return reinterpret_cast<int*>(p); };
  if (is("GetDeviceAndStorageID")) {
    if (a) *intAt(a) = static_cast<int>(deviceId_);
    if (b) *intAt(b) = storageIndex_;
    return S_OK;
  }
  if (is("DisplayTrackLength")) {
    if (a) *intAt(a) = 0;
    return S_OK;
  }
  if (is("DisplayTrackSize")) {
    if (a) *intAt(a) = 1;
    return S_OK;
  }
  if (is("GetZebWindowPaneSize2")) {
    if (a) *intAt(a) = 1;
    if (b) *intAt(b) = 40;
    return S_OK;
  }
  if (is("GetTransferMode")) {
    if (a) *intAt(a) &= ~1;
    return S_OK;
  }
  if (is("EnterPDTranferState")) {
    std::lock_guard guard(transferMutex_);
    transferTrackIds_.clear();
    haveTrackIds_ = false;
    // The host's list of track ids, taken only when its address and count make sense.
    if (a && b > 0 && static_cast<std::size_t>(b) <= kMaxTrackIds) {
      const DWORD* ids = reinterpret_cast<const DWORD*>(a);
      transferTrackIds_.assign(ids, ids + b);
      haveTrackIds_ = true;
    }
    transferPosition_ = 0;
    return S_OK;
  }
  if (is("ExitPDTranferState")) {
    {
      std::lock_guard guard(transferMutex_);
      transferPosition_ = 0;
      transferTrackIds_.clear();
      haveTrackIds_ = false;
    }
    device_->PostToConnection(kMsgEndTransfers, 0, 0);
    return S_OK;
  }
  if (is("AllowCancelTransfer")) {
    if (a) *intAt(a) = 1;
    return S_OK;
  }
  if (is("QueueChanged") || is("SetQueuedPlayListInfo") || is("BeginPDDelete") || is("EndPDDelete")) return S_OK;
  if (is("GetQueueMode")) {
    if (b) *intAt(b) = 1;
    return E_FAIL;
  }
  return E_FAIL;
}

HRESULT CZebPalmStorage::GetQueryFlags(int* flags) {
  if (flags) *flags = 0;
  return S_OK;
}

bool CZebPalmStorage::AddItem(StorageItem* item, bool countSize) {
  sys::Held held(device_->deviceLock());
  StorageEntry* e = device_->entry(storageIndex_);
  if (!e) {
    StorageItem::free(item);
    return true;
  }
  const std::uint32_t size = item->sizeBytes;
  if (!items_.append(item)) return false;
  if (countSize) e->usedBytes += size;
  return true;
}

void CZebPalmStorage::RemoveItemByName(const char* name, std::size_t length, std::uint32_t usedBytes) {
  {
    sys::Held held(device_->deviceLock());
    if (StorageItem* item = items_.firstNamed(std::string_view(name, length))) {
      items_.remove(item);
      if (StorageEntry* e = device_->entry(storageIndex_)) e->usedBytes = usedBytes;
    }
  }
  notifyForceRefresh();
}

void CZebPalmStorage::DropItems() {
  sys::Held held(device_->deviceLock());
  items_.clear();
}

HRESULT CZebPalmStorage::notifyForceRefresh() {
  if (!hostNotify_) return S_OK;
  return hostNotify_->Notify(0, 0, "ForceRefresh", 0, 0, static_cast<IZebNamedQuery*>(this));
}

}  // namespace dockwyn
