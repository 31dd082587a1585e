// The command protocol with the handheld, run on the connection thread: the greeting, the polls that
// receive and parse the replies and push writes forward, requests, and their completion.
#include <cstring>
#include <string>

#include "device.h"
#include "request.h"
#include "storage.h"
#include "text.h"

namespace dockwyn {

namespace {

constexpr DWORD kRequestExpiry = 20000;  // a request without progress for this long has failed
constexpr DWORD kKeepAliveAfter = 25000;
constexpr int kBlocksPerPoll = 18;
constexpr std::uint32_t kProgressEveryBlockBelow = 55000;
// When a poll finds nothing to do the next one waits a little, so that an idle link does not keep a
// processor busy; while bytes flow, polls follow each other at once.
constexpr DWORD kIdlePollDelay = 10;

bool elapsed(DWORD now, DWORD since, DWORD span) { return static_cast<std::int32_t>(now - (since + span)) > 0; }

// Why a write was called off for its track's file (orv::mediahost::kTrackUnreadable, kTrackChanged and what
// was found), for a host that watches the debugger output: the handheld saw nothing of the cause.
void tellTrackFault(const char* kind, const std::string& what) { sys::debugOutput((kind + what + "\n").c_str()); }

}  // namespace

bool CZebPalmDevice::send(const protocol::Bytes& bytes, bool touchOnFailure, DWORD* sentOut) {
  DWORD sent = 0;
  DWORD answer = usb::sendBytes(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &sent);
  if (sentOut) *sentOut = sent;
  bool ok = answer == kUsbPortOk;
  sendLostLink_ = answer == kUsbPortConnectionLost;
  if (ok || touchOnFailure) lastExchange_ = sys::now();
  return ok;
}

void CZebPalmDevice::SendGreeting() {
  send(protocol::greeting(), false);
  PostToConnection(kMsgPoll, 0, 0);
}

void CZebPalmDevice::SendEndTransfers() {
  send(protocol::endTransfers(), false);
  PostToConnection(kMsgPoll, 0, 0);
}

void CZebPalmDevice::SendGoodbye() {
  DWORD keep = lastExchange_;
  send(protocol::goodbye(), false);
  lastExchange_ = keep;
}

void CZebPalmDevice::finishRequest(CPalmTransferRequest* request, int status) {
  if (!request) return;
  request->SignalDone(status);
  request->WaitAck();
  request->Release();
}

CPalmTransferRequest* CZebPalmDevice::findRequest(std::uint32_t requestId) {
  for (CPalmTransferRequest* r = requestQueue_; r; r = *r->GetNextLink())
    if (r->id() == requestId) return r;
  return nullptr;
}

void CZebPalmDevice::CompleteRequest(std::uint32_t requestId, int status) {
  for (CPalmTransferRequest** link = &requestQueue_; *link; link = (*link)->GetNextLink()) {
    CPalmTransferRequest* request = *link;
    if (request->id() != requestId) continue;
    *link = *request->GetNextLink();
    request->SetNext(nullptr);
    finishRequest(request, status);
    return;
  }
}

void CZebPalmDevice::endWrite() {
  sourceFile_.close();
  sourceSize_ = sourceSent_ = 0;
  if (exchangeState_ == kWriting) exchangeState_ = kIdle;
}

void CZebPalmDevice::StartRequest(CPalmTransferRequest* request) {
  if (!request) return;
  request->SetNext(requestQueue_);
  requestQueue_ = request;
  const std::uint32_t id = request->id();
  if (port_ == kUsbPortInvalid) {  // the link closed after the request was posted
    CompleteRequest(id, kStatusFailed);
    return;
  }
  switch (request->GetKind()) {
    case kKindDelete:
      if (!send(protocol::deleteItem(id, request->GetStorageId(), request->GetName()), false)) {
        request->lastActivity = sys::now();
        CloseDevice();  // drops every request, this one too
        return;
      }
      request->lastActivity = sys::now();
      request->answerAwaited = true;
      break;
    case kKindWrite: {
      std::uint32_t size = 0;
      if (sourceFile_.isOpen() || exchangeState_ == kWriting) {  // writes are serialised by the storages
        CompleteRequest(id, kStatusFailed);
        return;
      }
      std::string why;
      if (sourceFile_.open(request->GetSourcePath(), &why) && sourceFile_.size(&size, &why) && size == 0)
        why = "it is empty";
      if (!why.empty()) {
        tellTrackFault(orv::mediahost::kTrackUnreadable, why);
        endWrite();
        CompleteRequest(id, kStatusFailed);
        return;
      }
      sourceSize_ = size;
      request->SetItemInfo(&size, nullptr, nullptr, nullptr, 0, nullptr, 0);
      if (!send(protocol::writeItem(id, size, request->GetStorageId(), request->GetName()), true)) {
        endWrite();
        if (sendLostLink_) CloseDevice();  // drops this request with every other
        else CompleteRequest(id, kStatusFailed);
        return;
      }
      exchangeState_ = kWriting;
      request->lastActivity = sys::now();
      writeReplies_ = 0;
      sourceSent_ = 0;
      break;
    }
    case kKindRename:
      request->answerAwaited = send(protocol::renameCard(id, request->GetStorageId(), request->GetName()), false);
      request->lastActivity = sys::now();  // a failed send waits in the queue until it expires
      break;
    default: CompleteRequest(id, kStatusFailed); break;
  }
}

DWORD CZebPalmDevice::ReceiveBytes(DWORD* received) {
  *received = 0;
  if (port_ == kUsbPortInvalid) {
    received_.clear();
    parser_.reset();
    return kUsbPortConnectionLost;
  }
  std::size_t room = std::min(protocol::kReceiveChunk, protocol::kReceiveMax - received_.size());
  if (room == 0) return kUsbPortOk;
  std::size_t at = received_.size();
  received_.resize(at + room);
  DWORD got = 0;
  DWORD status = usb::receiveBytes(port_, received_.data() + at, static_cast<DWORD>(room), &got);
  if (got > room) got = static_cast<DWORD>(room);
  received_.resize(at + got);
  if (got > 1 || (got == 1 && received_[at] != 0x03)) lastExchange_ = sys::now();
  heard_ = heard_ || got != 0;
  *received = got;
  return status;
}

void CZebPalmDevice::Poll() {
  DWORD got = 0;
  DWORD status = ReceiveBytes(&got);
  unsigned next = protocol::kMsgNone;
  std::size_t consumed = 0;
  if (!received_.empty()) {
    consumed = parser_.parse(received_.data(), received_.size(), *this, &next);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(consumed));
  }
  if (status == kUsbPortConnectionLost) {
    // A handheld that closes a connection it never answered on (one gone while the connection waited for
    // it to take it) did not answer and then hang up: a host that watches the debugger output can tell.
    if (!heard_) sys::debugOutput((std::string(orv::mediahost::kLinkClosedUnheard) + "\n").c_str());
    CloseDevice();
    return;
  }
  // Blocks of a write under way go out back to back; a write still waiting for its first reply, like an
  // idle link, is polled at a pace.
  bool sending = exchangeState_ == kWriting && writeReplies_ != 0;
  bool busy = got != 0 || consumed != 0 || sending || next != protocol::kMsgNone;
  PostToConnection(next != protocol::kMsgNone ? next : kMsgPoll, 0, 0, busy ? 0 : kIdlePollDelay);

  if (exchangeState_ == kWriting) {
    for (int turn = 0; turn < kBlocksPerPoll && exchangeState_ == kWriting; ++turn) {
      if (writeReplies_ != 0) {
        CPalmTransferRequest* write = nullptr;
        for (CPalmTransferRequest* r = requestQueue_; r && !write; r = *r->GetNextLink())
          if (r->GetKind() == kKindWrite) write = r;
        if (!write) {
          endWrite();
          break;
        }
        ContinueWrite(write, turn == 0 || sourceSent_ < kProgressEveryBlockBelow);
      } else {
        ExpireRequests();
      }
    }
  }
  ExpireRequests();
  if (port_ != kUsbPortInvalid && elapsed(sys::now(), lastExchange_, kKeepAliveAfter))
    send(protocol::keepAlive(), true);
}

void CZebPalmDevice::ContinueWrite(CPalmTransferRequest* request, bool reportProgress) {
  if (sourceSent_ > sourceSize_) {
    exchangeState_ = kIdle;
    return;
  }
  const std::uint32_t id = request->id();
  std::size_t read = 0;
  int answer = Internal_USBSendFileData(id, sourceSent_, &read);
  if (answer == 1 || answer == 2) request->lastActivity = sys::now();
  bool cancelled = false;
  if (reportProgress) cancelled = FAILED(request->ReportProgress(sourceSent_, sourceSize_));
  sourceSent_ += static_cast<std::uint32_t>(read);
  if ((answer == 1 || answer == 2) && !cancelled) return;
  if (answer == 0 && sendLostLink_) {
    // The library says the connection is gone: the link closes now, not at the next receive, so that
    // the write is dropped with it and the host finds no handheld when it hears of the failure.
    CloseDevice();
    return;
  }
  send(protocol::writeEnd(id), true);
  request->lastActivity = sys::now();
  endWrite();
  exchangeState_ = kIdle;
  CompleteRequest(id, kStatusFailed);
}

int CZebPalmDevice::Internal_USBSendFileData(std::uint32_t requestId, std::uint32_t offset, std::size_t* read) {
  *read = 0;
  sendLostLink_ = false;
  const std::uint32_t left = sourceSize_ - std::min(sourceSize_, offset);
  if (left == 0) {
    if (send(protocol::writeEnd(requestId), true))
      if (CPalmTransferRequest* request = findRequest(requestId)) request->answerAwaited = true;
    exchangeState_ = kIdle;
    return 2;
  }
  // The track goes as large as it was announced. The block that reaches that size asks for a byte more, so
  // that a file grown meanwhile is found while the write can still be called off; a file that ends before
  // it has shrunk. Neither is a track the handheld may keep, and neither waits for the handheld to say so.
  const std::size_t want = std::min<std::size_t>(left, orv::handheld::wire::kMostBlockData);
  std::uint8_t block[orv::handheld::wire::kMostBlockData + 1];
  std::string why;
  const long n = sourceFile_.read(block, want == left ? want + 1 : want, &why);
  if (n < 0) {
    tellTrackFault(orv::mediahost::kTrackUnreadable, why);
    return 0;
  }
  if (static_cast<std::size_t>(n) != want) {
    const std::string announced = std::to_string(sourceSize_) + " bytes announced";
    tellTrackFault(
        orv::mediahost::kTrackChanged,
        static_cast<std::size_t>(n) < want
            ? "it ends after " + std::to_string(offset + static_cast<std::uint32_t>(n)) + " of the " + announced
            : "it holds more than the " + announced);
    return 0;
  }
  *read = want;
  protocol::Bytes message = protocol::writeData(requestId, offset, block, *read);
  DWORD sent = 0;
  bool ok = send(message, true, &sent);
  return ok && sent >= message.size() ? 1 : 0;
}

bool CZebPalmDevice::ExpireRequests() {
  bool any = false;
  DWORD now = sys::now();
  for (bool again = true; again;) {
    again = false;
    for (CPalmTransferRequest* r = requestQueue_; r; r = *r->GetNextLink()) {
      if (!elapsed(now, r->lastActivity, kRequestExpiry)) continue;
      // The handheld has stopped answering, or answered what could not be read (said already): a host
      // that watches the debugger output can tell the two from a refusal.
      sys::debugOutput(
          (std::string(orv::mediahost::kNoAnswer) + r->asked() + " within " + std::to_string(kRequestExpiry) + " ms\n")
              .c_str());
      if (r->GetKind() == kKindWrite) endWrite();
      exchangeState_ = kIdle;
      CompleteRequest(r->id(), kStatusFailed);
      any = again = true;
      break;
    }
  }
  return any;
}

// ---- replies ----

void CZebPalmDevice::onItem(const protocol::WireItem& item) {
  if (item.endOfListing) {
    {
      sys::Held held(lock_);
      if (CZebPalmStorage* storage = FindStorage(item.storageId)) storage->Refresh(0);
    }
    notifyForceRefresh();
    listing_ = false;
    return;
  }
  StorageItem* record = StorageItem::make(item.storageId, item.sizeBytes, item.attribute, item.name.data(),
                                          item.name.size(), item.text.data(), item.text.size());
  if (!record) return;
  bool kept = true;
  {
    sys::Held held(lock_);
    if (CZebPalmStorage* storage = FindStorage(item.storageId)) kept = storage->AddItem(record, false);
    else StorageItem::free(record);
  }
  // What the cards hold together is bounded: the items past the bound are left out, and said once a
  // listing. The items kept are a listing as any other: a host can show them and delete some of them.
  if (!kept && !overflowTold_) {
    overflowTold_ = true;
    sys::debugOutput((std::string(orv::mediahost::kTracksLeftOut) + "the first " +
                      std::to_string(ItemList::kMostItems) + "; the tracks past them are left out\n")
                         .c_str());
  }
}

void CZebPalmDevice::onDeleted(const protocol::DeletedReply& reply) {
  if (reply.requestId != 0) {
    CompleteRequest(reply.requestId, reply.status);
    return;
  }
  if (reply.name.empty()) return;
  sys::Held held(lock_);
  if (CZebPalmStorage* storage = FindStorage(reply.storageId))
    storage->RemoveItemByName(reply.name.data(), reply.name.size(), reply.usedBytes);
}

void CZebPalmDevice::onStorageList(const std::vector<protocol::WireStorage>& list) {
  {
    sys::Held held(lock_);
    storageCount_ = static_cast<unsigned>(list.size());
    storageIdsFresh_ = false;
    unsigned count = 0;
    sizeStorageTable(&count);
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < list.size() && i < storageCapacity_; ++i) {
      StorageEntry& e = storages_[i];
      e.storageId = list[i].storageId;
      e.usedBytes = list[i].usedBytes;
      e.totalBytes = list[i].totalBytes;
      copyBounded(e.name, sizeof e.name, list[i].name.data(), list[i].name.size());
      ids.push_back(e.storageId);
    }
    if (!ids.empty()) send(protocol::sendItems(ids), true);
    bool any = false;
    for (unsigned i = 0; i < storageCapacity_; ++i)
      if (storages_[i].object) {
        storages_[i].object->Refresh(1);
        any = true;
      }
    if (!any && list.empty() && storageCapacity_ > 0 && storages_[0].object) storages_[0].object->Refresh(1);
  }
  notifyForceRefresh();
}

void CZebPalmDevice::onItemListStart() {
  listing_ = true;
  overflowTold_ = false;
}

void CZebPalmDevice::onWriteReply(const protocol::WriteReply& reply) {
  CPalmTransferRequest* request = findRequest(reply.requestId);
  if (!request) return;
  if (++writeReplies_ == 0) writeReplies_ = 1;
  if (reply.type == 3) return;
  const protocol::WriteFields& f = reply.fields;
  const std::string asked = request->GetName();
  request->SetItemInfo(f.hasSize ? &f.sizeBytes : nullptr, f.hasAttribute ? &f.attribute : nullptr,
                       f.hasStorageId ? &f.storageId : nullptr, f.name.data(), f.name.size(), f.text.data(),
                       f.text.size());
  if (reply.type == 4) return;
  // The item bears the size the handheld gives, or the file's size when it gives none or 0. A handheld
  // that says it holds the track with another size than was sent holds a damaged copy: the write has
  // failed, whatever the handheld calls it, and the host is told why (a host can read the card back). A
  // handheld that cannot store a track whole refuses the write.
  const std::uint32_t sent = sourceSize_;
  const bool whole = !f.hasSize || f.sizeBytes == 0 || f.sizeBytes == sent;
  if (reply.type == 0 && !whole)
    sys::debugOutput((orv::mediahost::kWriteNotWhole +
                      ("holding " + std::to_string(f.sizeBytes) + " of the " + std::to_string(sent) + " bytes sent\n"))
                         .c_str());
  // Why it refused is the handheld's to say: its type goes to a host that watches the debugger output.
  if (reply.type != 0) sys::debugOutput((orv::mediahost::kWriteRefused + std::to_string(reply.type) + "\n").c_str());
  // The handheld names the track as it keeps it (shortened where its card holds no name that long), and
  // the item bears that name: a host that watches the debugger output can say which name it was sent with.
  if (reply.type == 0 && request->GetName() != asked)
    sys::debugOutput((orv::mediahost::kWriteKeptAs + hostText(asked) + "\n").c_str());
  endWrite();
  exchangeState_ = kIdle;
  CompleteRequest(reply.requestId, reply.type != 0 ? 0 : whole ? kStatusDone : kStatusFailed);
}

void CZebPalmDevice::onRenamed(const protocol::RenamedReply& reply) {
  CPalmTransferRequest* request = findRequest(reply.requestId);
  if (!request) return;
  if (reply.status == 1 && !reply.name.empty() && request->GetNameLength() != 0) request->setName(reply.name);
  CompleteRequest(reply.requestId, reply.status);
}

}  // namespace dockwyn
