/*
 * Holds one delete, write or card rename as a reference-counted request with its own id. An Init
 * call sets the kind, copies the names in and creates two events, so it has to come before any
 * wait or signal. WaitDone then blocks until SignalDone has stored a status, while WaitAck and
 * SignalAck form a second handshake that carries none. Details passed to SetItemInfo are merged
 * into the request, and MakeItemRecord builds a StorageItem from the result.
 */
#include "request.h"

#include <algorithm>
#include <cstring>

#include "storage.h"

namespace dockwyn {

namespace {
std::atomic<std::uint32_t> g_nextRequestId{0x1000};

std::uint32_t newRequestId() {
  std::uint32_t id;
  // fetch_add returns the value before the increment: after 0xFFFFFFFF the counter wraps, 0 is
  // drawn and dropped, and the next id is 1.
  do id = g_nextRequestId.fetch_add(1);
  while (id == 0);  // 0 stands for "no request" on the wire
  return id;
}
}  // namespace

CPalmTransferRequest::CPalmTransferRequest() : id_(newRequestId()) {}

CPalmTransferRequest::~CPalmTransferRequest() {
  if (callback_) callback_->Release();
}

HRESULT CPalmTransferRequest::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CPalmTransferRequest::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG CPalmTransferRequest::Release() {
  // The new count is kept in a local because no member may be read after delete this.
  LONG n = --refCount_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

const char* CPalmTransferRequest::asked() const {
  return kind_ == kKindWrite ? "the write" : kind_ == kKindDelete ? "the delete" : "the renaming of the card";
}

HRESULT CPalmTransferRequest::InitDelete(std::uint16_t storageId, const char* name) {
  kind_ = kKindDelete;
  storageId_ = storageId;
  copyBounded(name_, sizeof name_, name, std::strlen(name));
  return CreateEvents(sys::kInfinite);
}

HRESULT CPalmTransferRequest::InitWrite(std::uint16_t storageId, const char* deviceFileName, const char* sourcePath,
                                        IZebDeviceCallback* callback, int storageIndex) {
  kind_ = kKindWrite;
  storageId_ = storageId;
  copyBounded(name_, sizeof name_, deviceFileName, std::strlen(deviceFileName));
  copyBounded(sourcePath_, sizeof sourcePath_, sourcePath, std::strlen(sourcePath));
  // The new callback is referenced before the old one is released, so passing the same object
  // again cannot drop its last reference.
  if (callback) callback->AddRef();
  if (callback_) callback_->Release();
  callback_ = callback;
  storageIndex_ = storageIndex;
  return CreateEvents(sys::kInfinite);
}

HRESULT CPalmTransferRequest::InitRename(std::uint16_t storageId, const char* newName, int storageIndex) {
  kind_ = kKindRename;
  storageId_ = storageId;
  copyBounded(name_, sizeof name_, newName, std::strlen(newName));
  storageIndex_ = storageIndex;
  return CreateEvents(sys::kInfinite);
}

HRESULT CPalmTransferRequest::ReportProgress(DWORD done, DWORD total) {
  if (!callback_) return E_FAIL;
  return callback_->ReportProgress(orv::mediahost::kTransferWrite, storageIndex_, done, total, 0);
}

HRESULT CPalmTransferRequest::WaitDone(int* status) {
  if (!doneEvent_) return E_FAIL;
  bool signalled = doneEvent_->wait(timeout_);
  // Filled in on a timeout too, when it is still kStatusPending unless a status has been stored.
  if (status) *status = status_;
  return signalled ? S_OK : E_FAIL;
}

HRESULT CPalmTransferRequest::WaitAck() {
  if (!ackEvent_) return E_FAIL;
  ackEvent_->wait(sys::kInfinite);
  return S_OK;
}

HRESULT CPalmTransferRequest::SignalDone(int status) {
  // Stored before the event is set, so that the woken waiter reads this status.
  status_ = status;
  if (!doneEvent_) return E_FAIL;
  doneEvent_->set();
  return S_OK;
}

HRESULT CPalmTransferRequest::SignalAck() {
  if (!ackEvent_) return E_FAIL;
  ackEvent_->set();
  return S_OK;
}

void CPalmTransferRequest::setName(const std::string& name) {
  copyBounded(name_, sizeof name_, name.data(), name.size());
}

// Null pointers, zero sizes or attributes and empty texts keep what is held: size 0 after 5000
// leaves 5000. A storage id of 0 is taken.
void CPalmTransferRequest::SetItemInfo(const std::uint32_t* size, const std::uint32_t* attr,
                                       const std::uint16_t* storageId, const char* name, std::size_t nameLength,
                                       const char* text, std::size_t textLength) {
  if (size && *size != 0) sizeBytes = *size;
  if (attr && *attr != 0) attribute = *attr;
  if (storageId) storageId_ = *storageId;
  if (name && nameLength != 0 && name[0] != '\0') copyBounded(name_, sizeof name_, name, nameLength);
  if (text && textLength != 0 && text[0] != '\0') copyBounded(text_, sizeof text_, text, textLength);
}

StorageItem* CPalmTransferRequest::MakeItemRecord() const {
  return StorageItem::make(storageId_, sizeBytes, attribute, name_, std::strlen(name_), text_, std::strlen(text_));
}

HRESULT CPalmTransferRequest::CreateEvents(DWORD timeout) {
  timeout_ = timeout;
  status_ = kStatusPending;
  // Replaces any earlier events, so nobody may still be waiting on them.
  doneEvent_ = std::make_unique<sys::Event>();
  ackEvent_ = std::make_unique<sys::Event>();
  return S_OK;
}

}  // namespace dockwyn
