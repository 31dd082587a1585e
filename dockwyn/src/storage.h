// One storage (memory card) of the handheld as the host sees it: name, picture, space, the items on it,
// and the changes the host asks for (write a track, delete an item, rename the card).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compat/mediahost/mediahost.h"
#include "items.h"

namespace dockwyn {

class CZebPalmDevice;
class CPalmTransferRequest;

// Fills the record the host reads for one item (its texts as host text).
void fillHostItemInfo(const StorageItem& item, HostItemInfo* info);

class CZebPalmStorage final : public IZebStorage, public IZebStorage2, public IZebNamedQuery, public IZebStoragePane {
 public:
  CZebPalmStorage(DWORD deviceId, CZebPalmDevice* device);

  // IUnknown (shared by the four interfaces)
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IZebStorage
  HRESULT SetHostContext(IUnknown* hostContext) override;
  HRESULT Init(IZebDeviceCallback* callback, IUnknown* trackInfoProvider, int storageIndex) override;
  HRESULT Reserved5(LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved6(LONG_PTR) override { return E_NOTIMPL; }
  HRESULT QueueRename(const char* newName) override;
  HRESULT GetName(char* buffer, int size) override;
  HRESULT GetBitmap(HBITMAP* out) override;
  HRESULT GetSpace(DWORD* used, DWORD* free, DWORD* total) override;
  HRESULT GetItemCount(unsigned* count) override;
  HRESULT Reserved12(LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return S_OK; }
  HRESULT Reserved14() override { return S_OK; }
  unsigned ItemCount() override;
  HRESULT GetItem(unsigned index, LONG_PTR ignored, HostItemInfo* info) override;
  HRESULT QueueDelete(const HostItemInfo* info) override;
  HRESULT Reserved18(LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return S_OK; }
  HRESULT Reserved20() override { return S_OK; }
  HRESULT Reserved21() override { return S_OK; }
  HRESULT Reserved22() override { return S_OK; }
  HRESULT Reserved23() override { return S_OK; }
  HRESULT QueueWrite(const char* sourcePath, LONG_PTR a, LONG_PTR b) override;
  HRESULT Reserved25(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved26(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  HRESULT Refresh(int dropItems) override;
  HRESULT Reset() override;

  // IZebStorage2
  HRESULT Reserved3(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  HRESULT Reserved4(LONG_PTR, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  HRESULT GetOption(int* value) override;

  // IZebNamedQuery
  HRESULT AnswerQuery(const char* name, LONG_PTR a, LONG_PTR b, LONG_PTR c) override;
  HRESULT GetQueryFlags(int* flags) override;

  // IZebStoragePane (pane.cpp)
  HWND CreatePane(HWND parent, IZebPaneOwner* owner) override;
  HWND GetPaneWindow() override { return paneWindow_; }
  IZebPaneOwner* GetPaneOwner() override { return paneOwner_; }
  HRESULT MovePane(const RECT* rect) override;
  HRESULT DestroyPane() override;
  HRESULT ShowPane(int flag) override;

  // Used by the device and the connection thread (with the device lock held where noted).
  // Takes the lock; false (the item freed) when the handheld's cards hold as many items as they may.
  bool AddItem(StorageItem* item, bool countSize);
  void RemoveItemByName(const char* name, std::size_t length, std::uint32_t usedBytes);
  void DropItems();
  // The pane shows the link's state: redrawn at once (flag 0) or asked to redraw on its own thread.
  void RefreshPane(int flag);
  void setPaneWindow(HWND pane) { paneWindow_ = pane; }

 private:
  ~CZebPalmStorage();
  HRESULT notifyForceRefresh();
  void DestroyPaneWindow();
  // Hands the request to the connection thread (with a reference of its own) and waits until it is
  // completed, its outcome in *status; false, that reference dropped again, when it could not be posted.
  bool postAndWait(CPalmTransferRequest* request, int* status);
  // The device file name of the write at the current position: title, "-", artist (for copy 2 and on,
  // then " (copy)"), the source's extension. `alike` (when given) says whether the title or artist holds a
  // character the handheld's text cannot hold ("_" stands for it), so that other titles give the name too;
  // `shown` (when given) receives the title as the handheld shows a track by it, in its own text ("" for a
  // write no track of the host's list stands for).
  std::string MakeDeviceFileName(const char* sourcePath, unsigned copy, bool* alike = nullptr,
                                 std::string* shown = nullptr);
  bool hasTrackId();  // whether a track of the host's list stands for the write at the current position
  StorageItem* findItem(std::uint16_t storageId, const char* name);  // device lock held
  // The names of the items on the card, in the form in which names of one file are equal, each with the title
  // the handheld shows the (first) item of that name by ("" for one shown by its name); takes the lock.
  std::map<std::u16string, std::string> itemTitles();

  std::atomic<LONG> refCount_{0};
  DWORD deviceId_;
  int storageIndex_ = 0;
  IUnknown* trackInfoProvider_ = nullptr;
  IUnknown* hostContext_ = nullptr;
  IZebDeviceCallback* deviceCallback_ = nullptr;
  IZebTrackInfo* trackInfo_ = nullptr;
  IZebHostNotify* hostNotify_ = nullptr;
  IZebPaneOwner* paneOwner_ = nullptr;
  std::atomic<HWND> paneWindow_{nullptr};  // refreshed from the connection thread
  CZebPalmDevice* device_;
  std::mutex transferMutex_;  // the host's track ids and the position in them
  std::uint32_t transferPosition_ = 0;
  std::vector<DWORD> transferTrackIds_;
  bool haveTrackIds_ = false;
  ItemList items_;  // under the device lock
};

}  // namespace dockwyn
