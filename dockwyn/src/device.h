// The device component: one handheld connection point as the host sees it. It keeps the table of the
// handheld's storages, owns the USB link with its connection thread and speaks the command protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "compat/mediahost/mediahost.h"
#include "compat/usbport/usbport.h"
#include "conversion.h"
#include "protocol.h"
#include "sys.h"

namespace dockwyn {

class CZebPalmStorage;
class CPalmTransferRequest;

// Guarded calls into the USB port library: a missing library or entry point answers 0x100010 (no port
// for the open call, nothing for the notification calls).
namespace usb {
DWORD getAttachedDevices(DWORD* count, char* buffer, DWORD* size);
DWORD getDeviceFriendlyName(const char* name, char* friendly);
HANDLE registerDeviceInterface(HWND window);
void unRegisterDeviceInterface(HANDLE handle);
BOOL isPalmOSDeviceNotification(LPARAM data, DWORD creator, char* name);
int openPort(const char* name, DWORD creator);
BOOL closePort(int port);
DWORD receiveBytes(int port, void* buffer, DWORD maximum, DWORD* received);
DWORD sendBytes(int port, const void* bytes, DWORD length, DWORD* sent);
DWORD setTimeouts(int port, const DWORD* timeouts);
}  // namespace usb

struct StorageEntry {
  CZebPalmStorage* object;
  std::uint32_t totalBytes;
  std::uint32_t usedBytes;
  std::uint16_t storageId;
  char name[256];
};

// Private messages of the connection.
enum : UINT {
  kMsgQuit = 2024,
  kMsgNothing = 2025,
  kMsgGreeting = 2026,
  kMsgPoll = 2028,
  kMsgPollListing = 2029,
  kMsgStartRequest = 2030,
  kMsgNothingToo = 2031,
  kMsgEndTransfers = 2032,
  kMsgNoNext = 2033,
};

// The exchange's write state. A listing of items arriving is kept apart (listing_), so that a write
// may start while a listing is still arriving.
enum ExchangeState : int { kIdle = 0, kWriting = 2 };

class CZebPalmDevice final : public IZebDevice,
                             public IZebConversion,
                             public IZebNamedQuery,
                             public IZebDeviceCallback,
                             private protocol::ReplySink {
 public:
  CZebPalmDevice();

  // IUnknown (shared by the four interfaces)
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IZebDevice
  HRESULT Close() override;
  HRESULT SetHostContext(IUnknown* hostContext) override;
  HRESULT Init(IZebTransferSink* sink, IUnknown* trackInfoProvider, DWORD deviceId) override;
  HRESULT GetStorageCount(unsigned* count) override;
  unsigned StorageCount() override;
  HRESULT GetStorage(unsigned index, IZebStorage** out) override;
  HRESULT ReleaseStorage(unsigned index) override;
  HRESULT GetName(char* buffer, int size) override;
  HRESULT GetBitmap(HBITMAP* out) override;
  HRESULT QueryConversion(const char* format, int bitrate, int vbr, char* targetFormat, int* targetBitrate,
                          int* targetVbr) override;
  HRESULT Configure(HWND parent) override;
  HRESULT Reserved14() override { return S_OK; }
  HRESULT Reserved15() override { return S_OK; }
  HRESULT Reserved16() override { return S_OK; }
  HRESULT Reserved17() override { return S_OK; }
  HRESULT Reserved18() override { return S_OK; }
  HRESULT Reserved19(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT PrepareStorage(unsigned index) override;
  HRESULT Reserved21(LONG_PTR) override { return S_OK; }
  HRESULT Reserved22(LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved23(LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved24(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  HRESULT TransferTrack(unsigned storageIndex, LONG_PTR a, const char* sourcePath, LONG_PTR b, LONG_PTR c) override;
  HRESULT Reserved26(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT LoadUsbLibrary() override;
  HRESULT UnloadUsbLibrary() override;
  HRESULT ReleaseStorages() override;

  // IZebConversion
  HRESULT ConvertTrackFormat(LONG_PTR a, LONG_PTR b, bool* converted, IZebPropertySet* properties) override;
  HRESULT Reserved4(LONG_PTR, LONG_PTR) override { return S_OK; }

  // IZebNamedQuery
  HRESULT AnswerQuery(const char*, LONG_PTR, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  HRESULT GetQueryFlags(int* flags) override;

  // IZebDeviceCallback
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT ReportComplete(int kind, int storageIndex, LONG_PTR ignored, HRESULT result) override;
  HRESULT ReportProgress(int kind, int storageIndex, DWORD done, DWORD total, LONG_PTR extra) override;

  // Used by the storages.
  sys::Lock& deviceLock() { return lock_; }
  StorageEntry* entry(int index);                         // device lock held; null beyond the table
  CZebPalmStorage* FindStorage(std::uint16_t storageId);  // device lock held
  void RefreshStorages(int flag);
  bool connected() const { return port_.load() > 0; }
  unsigned reportedStorages() const { return storageCount_; }  // device lock held
  // The count of the items the storages hold together, which their lists share (device lock held).
  std::size_t* itemsListed() { return &itemsListed_; }
  // Posts a private message to the connection window; with a delay (connection thread only) the message
  // is posted when the pacing timer fires.
  HRESULT PostToConnection(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay = 0);
  std::mutex& writeSerial() { return writeSerial_; }
  IZebDeviceCallback* callback() { return this; }
  HRESULT notifyForceRefresh();

 private:
  ~CZebPalmDevice();
  HRESULT sizeStorageTable(unsigned* count);

  // USB link and connection thread.
  HRESULT StartConnectionThread();
  void StopConnectionThread();
  static DWORD connectionMain(LPVOID device);
  static LRESULT CALLBACK connectionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runConnection();
  bool onConnectionThread() const;
  LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  bool OpenDevice();
  BOOL CloseDevice();
  void FindAttachedDevice();
  LRESULT OnDeviceChange(WPARAM event, LPARAM data);
  void DropRequests();

  // Command protocol.
  bool send(const protocol::Bytes& bytes, bool touchOnFailure, DWORD* sentOut = nullptr);
  void SendGreeting();
  void SendEndTransfers();
  void SendGoodbye();
  void StartRequest(CPalmTransferRequest* request);
  void Poll();
  DWORD ReceiveBytes(DWORD* received);
  void ContinueWrite(CPalmTransferRequest* request, bool reportProgress);
  int Internal_USBSendFileData(std::uint32_t requestId, std::uint32_t offset, std::size_t* read);
  bool ExpireRequests();
  void CompleteRequest(std::uint32_t requestId, int status);
  void finishRequest(CPalmTransferRequest* request, int status);
  CPalmTransferRequest* findRequest(std::uint32_t requestId);
  void endWrite();

  // Replies (protocol::ReplySink), on the connection thread.
  bool listing() const override { return listing_; }
  void onItem(const protocol::WireItem& item) override;
  void onDeleted(const protocol::DeletedReply& reply) override;
  void onGreetingReply() override {}
  void onStorageList(const std::vector<protocol::WireStorage>& storages) override;
  void onItemListStart() override;
  void onWriteReply(const protocol::WriteReply& reply) override;
  void onRenamed(const protocol::RenamedReply& reply) override;
  void onUnreadable(const std::string& what) override;

  std::atomic<LONG> refCount_{0};
  DWORD deviceId_ = 0;
  IUnknown* trackInfoProvider_ = nullptr;
  IUnknown* hostContext_ = nullptr;
  IZebTransferSink* transferSink_ = nullptr;
  unsigned storageCount_ = 0;
  unsigned storageCapacity_ = 0;
  StorageEntry* storages_ = nullptr;
  std::size_t itemsListed_ = 0;
  // The storage ids of the table and the first entry of each, in the order of the ids, so that each
  // item of a listing finds its card without a walk through the table; rebuilt when the table changed.
  std::vector<std::pair<std::uint16_t, unsigned>> storageIds_;
  bool storageIdsFresh_ = false;
  IZebObjectFactory* objectFactory_ = nullptr;
  IZebHostNotify* hostNotify_ = nullptr;
  ConversionSettings conversion_;
  sys::Lock lock_;
  std::mutex writeSerial_;

  // Link.
  unsigned ownLibraryUses_ = 0;
  std::string deviceName_;
  std::string friendlyName_;
  HANDLE notificationHandle_ = nullptr;
  std::atomic<int> port_{-1};
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::atomic<DWORD> connectionThreadId_{0};  // as the thread itself sees it
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> stopping_{false};
  sys::Event* ready_ = nullptr;
  UINT delayedPoll_ = 0;  // the poll waiting for the pacing timer

  // Exchange (connection thread only).
  int exchangeState_ = kIdle;
  bool listing_ = false;       // from "ItemList~" to the end item of that storage
  bool overflowTold_ = false;  // the items past the bound of this listing have been reported
  CPalmTransferRequest* requestQueue_ = nullptr;
  protocol::Bytes received_;
  protocol::ReplyParser parser_;
  sys::SourceFile sourceFile_;
  std::uint32_t sourceSize_ = 0;
  std::uint32_t sourceSent_ = 0;
  std::uint32_t writeReplies_ = 0;
  DWORD lastExchange_ = 0;
  bool sendLostLink_ = false;  // the last send was answered "connection lost"
  bool heard_ = false;         // something has come from the handheld since the port opened
};

}  // namespace dockwyn
