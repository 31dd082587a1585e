// One change a storage asks of the handheld (delete an item, write a track, rename the card), handed
// from the requesting host thread to the connection thread and back.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "compat/mediahost/mediahost.h"
#include "items.h"
#include "sys.h"

namespace dockwyn {

enum RequestKind : int { kKindNone = 0, kKindDelete = 1, kKindWrite = 2, kKindRename = 3 };

// Status of a completed request.
inline constexpr int kStatusPending = -1;  // also: dropped when the link closed
inline constexpr int kStatusDone = 1;
inline constexpr int kStatusFailed = 2;

class CPalmTransferRequest final : public IUnknown {
 public:
  CPalmTransferRequest();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT InitDelete(std::uint16_t storageId, const char* name);
  HRESULT InitWrite(std::uint16_t storageId, const char* deviceFileName, const char* sourcePath,
                    IZebDeviceCallback* callback, int storageIndex);
  HRESULT InitRename(std::uint16_t storageId, const char* newName, int storageIndex);
  HRESULT ReportProgress(DWORD done, DWORD total);
  HRESULT WaitDone(int* status);
  HRESULT WaitAck();
  HRESULT SignalDone(int status);
  HRESULT SignalAck();
  int GetKind() const { return kind_; }
  // What the request asks, as the debugger output says it ("the write").
  const char* asked() const;
  std::size_t GetNameLength() const { return std::strlen(name_); }
  const char* GetName() const { return name_; }
  void setName(const std::string& name);
  void SetNext(CPalmTransferRequest* next) { next_ = next; }
  CPalmTransferRequest** GetNextLink() { return &next_; }
  std::uint16_t GetStorageId() const { return storageId_; }
  const char* GetSourcePath() const { return sourcePath_; }
  // Takes the values the handheld reported; a null pointer, a zero size or attribute, or an empty
  // text leaves the field alone.
  void SetItemInfo(const std::uint32_t* size, const std::uint32_t* attribute, const std::uint16_t* storageId,
                   const char* name, std::size_t nameLength, const char* text, std::size_t textLength);
  StorageItem* MakeItemRecord() const;
  HRESULT CreateEvents(DWORD timeout);

  // The opaque id by which the handheld echoes this request back.
  std::uint32_t id() const { return id_; }
  DWORD lastActivity = 0;
  // Everything of the request has gone to the handheld (for a write, its last block and its end): what the
  // handheld did with it is known only from its answer.
  bool answerAwaited = false;
  std::uint32_t sizeBytes = 0;
  std::uint32_t attribute = 0;

 private:
  ~CPalmTransferRequest();

  std::atomic<LONG> refCount_{0};
  const std::uint32_t id_;
  int kind_ = kKindNone;
  std::uint16_t storageId_ = 0;
  char name_[256] = {};
  char sourcePath_[MAX_PATH] = {};
  std::unique_ptr<sys::Event> doneEvent_, ackEvent_;
  DWORD timeout_ = sys::kInfinite;
  std::atomic<int> status_{kStatusPending};
  CPalmTransferRequest* next_ = nullptr;
  IZebDeviceCallback* callback_ = nullptr;
  int storageIndex_ = 0;
  char text_[256] = {};
};

}  // namespace dockwyn
