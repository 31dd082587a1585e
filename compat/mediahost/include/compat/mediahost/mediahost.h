// The host media player's plug-in interfaces, as the plug-in and our command-line host see them.
//
// Every interface is COM-style: a table of virtual slots whose first three are QueryInterface, AddRef and
// Release, results as HRESULT codes (negative on failure). The interfaces below declare their slots in
// table order and have no virtual destructor, so slot N of the table is the N-th declared operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/base/types.h"

// ---- result codes ----------------------------------------------------------------------------------
#ifndef S_OK
#define S_OK (static_cast<HRESULT>(0))
#endif
#ifndef S_FALSE
#define S_FALSE (static_cast<HRESULT>(1))
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#endif
#ifndef E_FAIL
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED (static_cast<HRESULT>(0x80070005u))
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

namespace orv::mediahost {

// The settings dialog was cancelled.
inline constexpr HRESULT kConfigureCancelled = static_cast<HRESULT>(0x80040088u);
// The settings dialog's OK could not save the settings (the code of a registry that cannot be written):
// none of them was saved, and the plug-in said why on the debugger output (kSettingsNotSavedText).
inline constexpr HRESULT kSettingsNotSaved = static_cast<HRESULT>(0x800703F5u);
// A storage beyond the first was asked for while no handheld is connected.
inline constexpr HRESULT kNoDeviceConnected = static_cast<HRESULT>(0x8004081Eu);
// A write was refused: a track of the name it would get is already on the storage (the code of a
// file that exists).
inline constexpr HRESULT kTrackExists = static_cast<HRESULT>(0x80070050u);

// The most tracks the plug-in keeps of what a handheld's cards hold together. A write that would pass
// it is refused (kTooManyTracks): a new track would be one the plug-in could neither list nor delete.
inline constexpr std::size_t kMostTracks = 100000;
inline constexpr HRESULT kTooManyTracks = static_cast<HRESULT>(0x80070044u);

// Kind of transfer reported to the sink.
inline constexpr int kTransferWrite = 2;

// Track attributes asked of IZebTrackInfo::GetAttribute.
inline constexpr int kAttributeTitle = 3;
inline constexpr int kAttributeArtist = 5;
inline constexpr int kAttributeTextSize = 260;

// What the plug-in writes on the debugger output when it does not take an answer of the handheld as the
// handheld gave it: one of these texts, then what it found, on one line. A host that watches the output
// can say that instead of what it would have shown.
inline constexpr char kUnreadableReply[] = "the handheld answered something this program cannot read: ";
inline constexpr char kWriteNotWhole[] = "the handheld called the write done ";
// A write the handheld refused: this text, then the type of its refusal, whose meaning is the handheld's.
inline constexpr char kWriteRefused[] = "the handheld refused the write with a reply of type ";
// A write the handheld holds under another name than the plug-in sent it with (the name it answered with,
// which the track bears): this text, then the name it was sent with.
inline constexpr char kWriteKeptAs[] = "the handheld keeps the track under another name than it was sent with: ";
// A write the plug-in called off because the file of the track could not be read (a bad block, a disk gone):
// this text, then the system's cause. The handheld keeps nothing of it.
inline constexpr char kTrackUnreadable[] = "the file of the track could not be read: ";
// A write the plug-in called off because the file of the track changed while it was sent, so that it no
// longer holds the bytes announced: this text, then how it changed. The handheld keeps nothing of it.
inline constexpr char kTrackChanged[] = "the file of the track changed while it was written: ";
// The settings the dialog's OK chose could not be saved: this text, then why.
inline constexpr char kSettingsNotSavedText[] = "the settings could not be saved: ";
// What the plug-in writes there when the handheld lists more tracks on its cards together than it keeps:
// this text, then how many it keeps. The tracks it keeps are listed and can be deleted as any others.
inline constexpr char kTracksLeftOut[] = "the handheld's cards hold more tracks together than are listed here: ";
// A request the handheld left without an answer for as long as the plug-in waits for one: this text, then
// what was asked and how long it was waited for ("the write within 20000 ms").
inline constexpr char kNoAnswer[] = "the handheld did not answer ";
// A request dropped as the link closed after everything of it had gone to the handheld, which may have done
// it: this text, then what was asked ("the write"). A request dropped before then was not done.
inline constexpr char kLinkClosedUnanswered[] = "the link closed before the handheld answered ";
// The link closed before anything came from the handheld on it (a handheld that never took the connection).
inline constexpr char kLinkClosedUnheard[] = "the link closed before the handheld said anything";

// The text of a storage's pane (its dialog's control) that says no memory card is detected: shown while
// the handheld is connected and has reported no card.
inline constexpr int kPaneNoCardText = 1007;

// The host's device-change notification events.
inline constexpr WPARAM kDeviceArrival = 0x8000;
inline constexpr WPARAM kDeviceRemoveComplete = 0x8004;

}  // namespace orv::mediahost

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

// ---- identifiers -------------------------------------------------------------------------------------
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IZebComponentFactory = {
    0x8597F6AF, 0x0CCF, 0x11D3, {0x91, 0xED, 0x00, 0x40, 0x05, 0x35, 0xD2, 0xF1}};
// Class of the device component; also the identifier under which it answers IZebDevice.
inline constexpr GUID CLSID_ZebPalmDevice = {
    0xBF518DD1, 0x122D, 0x11D3, {0x86, 0xFF, 0x00, 0xC0, 0xF0, 0x40, 0x01, 0x1D}};
inline constexpr GUID IID_IZebDevice = CLSID_ZebPalmDevice;
inline constexpr GUID IID_IZebConversion = {
    0xF9F8BD41, 0xA6D3, 0x11D4, {0xAD, 0x87, 0x00, 0xC0, 0xF0, 0x40, 0xA6, 0x1A}};
inline constexpr GUID IID_IZebNamedQuery = {
    0x2767D993, 0x00CD, 0x11D4, {0xB5, 0x7A, 0x00, 0x90, 0x27, 0x75, 0x36, 0x77}};
inline constexpr GUID IID_IZebStorage = {0xC3F441D1, 0x1234, 0x11D3, {0x86, 0xFF, 0x00, 0xC0, 0xF0, 0x40, 0x01, 0x1D}};
inline constexpr GUID IID_IZebStorageAlt = {
    0x852CED6D, 0x2475, 0x43B8, {0x89, 0x3A, 0x26, 0x6D, 0x56, 0x44, 0x8A, 0x1E}};
inline constexpr GUID IID_IZebStorage2 = {0xEE01F700, 0xA9E8, 0x11D4, {0xB5, 0x7A, 0x00, 0xD0, 0xB7, 0x4C, 0x2D, 0x5C}};
inline constexpr GUID IID_IZebStoragePane = {
    0x863513E1, 0xFB2A, 0x11D3, {0xB5, 0x7A, 0x00, 0x90, 0x27, 0x75, 0x36, 0x77}};
inline constexpr GUID IID_IZebObjectFactory = {
    0x00000000, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
inline constexpr GUID CLSID_ZebBuffer = {0x00001300, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
inline constexpr GUID IID_IZebHostNotify = {
    0x3CE78D01, 0x00DC, 0x11D4, {0xB5, 0x7A, 0x00, 0x90, 0x27, 0x75, 0x36, 0x77}};
inline constexpr GUID IID_IZebTrackInfo = {
    0xB0C0F4C1, 0x0CB0, 0x11D4, {0xB5, 0x7A, 0x00, 0x90, 0x27, 0x75, 0x36, 0x77}};

// ---- the record the host and the plug-in share for one item on a storage -----------------------------
// Fixed layout of 796 bytes. The storage id is big-endian; the 4-byte values are in native order.
struct HostItemInfo {
  std::uint32_t reserved;     // 0
  std::uint8_t storageId[2];  // big-endian
  char name[258];             // item name, NUL-terminated
  char title[260];            // display title
  char name2[260];            // the item name again
  std::uint32_t one;          // 1
  std::int32_t attribute;     // second value the handheld reports with the item
  std::uint32_t sizeBytes;    // size in bytes
};
static_assert(offsetof(HostItemInfo, storageId) == 4);
static_assert(offsetof(HostItemInfo, name) == 6);
static_assert(offsetof(HostItemInfo, title) == 264);
static_assert(offsetof(HostItemInfo, name2) == 524);
static_assert(offsetof(HostItemInfo, one) == 784);
static_assert(offsetof(HostItemInfo, attribute) == 788);
static_assert(offsetof(HostItemInfo, sizeBytes) == 792);
static_assert(sizeof(HostItemInfo) == 796);

// ---- interfaces -----------------------------------------------------------------------------------

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;  // 0
  virtual ULONG AddRef() = 0;                                  // 1
  virtual ULONG Release() = 0;                                 // 2
};

// Host: a buffer of bytes made by the host's object factory.
struct IZebBuffer : IUnknown {
  virtual HRESULT Reserved3() = 0;                                // 3
  virtual HRESULT SetBytes(const void* bytes, ULONG length) = 0;  // 4
  virtual HRESULT Reserved5() = 0;                                // 5
  virtual HRESULT Reserved6() = 0;                                // 6
  virtual const void* GetBytes() = 0;                             // 7
};

// Host: makes host objects by class id (only CLSID_ZebBuffer is asked for).
struct IZebObjectFactory : IUnknown {
  virtual HRESULT CreateObject(const CLSID& classId, void** out) = 0;  // 3
};

// Host: notifications from the plug-in ("ForceRefresh").
struct IZebHostNotify : IUnknown {
  virtual HRESULT Notify(LONG_PTR a, LONG_PTR b, const char* name, LONG_PTR value, LONG_PTR c,
                         IUnknown* sender) = 0;  // 3
};

// Host: text attributes of the host's tracks (3 title, 5 artist).
struct IZebTrackInfo : IUnknown {
  virtual HRESULT Reserved3() = 0;                                                         // 3
  virtual HRESULT GetAttribute(DWORD trackId, int attribute, char* buffer, int size) = 0;  // 4
};

// Host: where finished writes and progress are reported.
struct IZebTransferSink : IUnknown {
  virtual HRESULT Reserved3() = 0;                                                                   // 3
  virtual HRESULT Reserved4() = 0;                                                                   // 4
  virtual HRESULT Reserved5() = 0;                                                                   // 5
  virtual HRESULT TransferComplete(int kind, DWORD deviceId, int storageIndex, HRESULT result) = 0;  // 6
  // A negative answer cancels the write.
  virtual HRESULT TransferProgress(int kind, DWORD deviceId, int storageIndex, DWORD done, DWORD total,
                                   LONG_PTR extra) = 0;  // 7
};

// Host: the properties of one track, handed to the conversion call.
struct IZebPropertySet : IUnknown {
  virtual HRESULT SetValue(const char* name, LONG value) = 0;        // 3
  virtual HRESULT GetValue(const char* name, LONG* value) = 0;       // 4
  virtual HRESULT Reserved5() = 0;                                   // 5
  virtual HRESULT Reserved6() = 0;                                   // 6
  virtual HRESULT Reserved7() = 0;                                   // 7
  virtual HRESULT Reserved8() = 0;                                   // 8
  virtual HRESULT Reserved9() = 0;                                   // 9
  virtual HRESULT Reserved10() = 0;                                  // 10
  virtual HRESULT SetText(const char* name, IZebBuffer* text) = 0;   // 11
  virtual HRESULT GetText(const char* name, IZebBuffer** text) = 0;  // 12
};

// Host: the owner of a storage's status pane; told (-1) when the pane goes away.
struct IZebPaneOwner {
  virtual LONG_PTR PaneClosed(LONG_PTR code) = 0;  // 0
};

// Plug-in: the class factory handed out by ZebCreateComponentInstance.
struct IZebComponentFactory : IUnknown {
  virtual HRESULT GetClassCount(int* count) = 0;                         // 3
  virtual HRESULT GetClassInfo(CLSID* classId, int* flag) = 0;           // 4
  virtual HRESULT GetClassOption(LONG_PTR any, int* value) = 0;          // 5
  virtual HRESULT Reserved6(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;     // 6
  virtual HRESULT SetHostContext(IUnknown* hostContext) = 0;             // 7
  virtual HRESULT CreateInstance(const CLSID* classId, void** out) = 0;  // 8
  virtual HRESULT GetDisplayName(char* buffer, int size) = 0;            // 9
  virtual HRESULT GetClassFlags(int* a, int* b, int* c) = 0;             // 10
  virtual HRESULT GetInfoText(char* buffer, int size) = 0;               // 11
  virtual HRESULT GetComponentName(char* buffer, int size) = 0;          // 12
  virtual HRESULT Reserved13() = 0;                                      // 13
  virtual void Destroy(unsigned flags) = 0;                              // 14
  virtual HRESULT SupportsClass(const CLSID* classId) = 0;               // 15
};

// Plug-in: named queries answered by the device and the storages.
struct IZebNamedQuery : IUnknown {
  virtual HRESULT AnswerQuery(const char* name, LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 3
  virtual HRESULT GetQueryFlags(int* flags) = 0;                                          // 4
};

// Plug-in: the device's callback handed to its storages and write requests.
struct IZebDeviceCallback : IUnknown {
  virtual HRESULT Reserved3() = 0;                                                                          // 3
  virtual HRESULT Reserved4() = 0;                                                                          // 4
  virtual HRESULT Reserved5() = 0;                                                                          // 5
  virtual HRESULT ReportComplete(int kind, int storageIndex, LONG_PTR ignored, HRESULT result) = 0;         // 6
  virtual HRESULT ReportProgress(int kind, int storageIndex, DWORD done, DWORD total, LONG_PTR extra) = 0;  // 7
};

// Plug-in: the conversion question.
struct IZebConversion : IUnknown {
  virtual HRESULT ConvertTrackFormat(LONG_PTR a, LONG_PTR b, bool* converted, IZebPropertySet* properties) = 0;  // 3
  virtual HRESULT Reserved4(LONG_PTR a, LONG_PTR b) = 0;                                                         // 4
};

struct IZebStorage;

// Plug-in: one handheld connection point.
struct IZebDevice : IUnknown {
  virtual HRESULT Close() = 0;                                                                    // 3
  virtual HRESULT SetHostContext(IUnknown* hostContext) = 0;                                      // 4
  virtual HRESULT Init(IZebTransferSink* sink, IUnknown* trackInfoProvider, DWORD deviceId) = 0;  // 5
  virtual HRESULT GetStorageCount(unsigned* count) = 0;                                           // 6
  virtual unsigned StorageCount() = 0;                                                            // 7
  virtual HRESULT GetStorage(unsigned index, IZebStorage** out) = 0;                              // 8
  virtual HRESULT ReleaseStorage(unsigned index) = 0;                                             // 9
  virtual HRESULT GetName(char* buffer, int size) = 0;                                            // 10
  virtual HRESULT GetBitmap(HBITMAP* out) = 0;                                                    // 11
  virtual HRESULT QueryConversion(const char* format, int bitrate, int vbr, char* targetFormat, int* targetBitrate,
                                  int* targetVbr) = 0;                 // 12
  virtual HRESULT Configure(HWND parent) = 0;                          // 13
  virtual HRESULT Reserved14() = 0;                                    // 14
  virtual HRESULT Reserved15() = 0;                                    // 15
  virtual HRESULT Reserved16() = 0;                                    // 16
  virtual HRESULT Reserved17() = 0;                                    // 17
  virtual HRESULT Reserved18() = 0;                                    // 18
  virtual HRESULT Reserved19(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 19
  virtual HRESULT PrepareStorage(unsigned index) = 0;                  // 20
  virtual HRESULT Reserved21(LONG_PTR a) = 0;                          // 21
  virtual HRESULT Reserved22(LONG_PTR a, LONG_PTR b) = 0;              // 22
  virtual HRESULT Reserved23(LONG_PTR a, LONG_PTR b) = 0;              // 23
  virtual HRESULT Reserved24(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 24
  virtual HRESULT TransferTrack(unsigned storageIndex, LONG_PTR a, const char* sourcePath, LONG_PTR b,
                                LONG_PTR c) = 0;                       // 25
  virtual HRESULT Reserved26(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 26
  virtual HRESULT LoadUsbLibrary() = 0;                                // 27
  virtual HRESULT UnloadUsbLibrary() = 0;                              // 28
  virtual HRESULT ReleaseStorages() = 0;                               // 29
};

// Plug-in: one storage (memory card) of the handheld.
struct IZebStorage : IUnknown {
  virtual HRESULT SetHostContext(IUnknown* hostContext) = 0;                                              // 3
  virtual HRESULT Init(IZebDeviceCallback* callback, IUnknown* trackInfoProvider, int storageIndex) = 0;  // 4
  virtual HRESULT Reserved5(LONG_PTR a, LONG_PTR b) = 0;                                                  // 5
  virtual HRESULT Reserved6(LONG_PTR a) = 0;                                                              // 6
  virtual HRESULT QueueRename(const char* newName) = 0;                                                   // 7
  virtual HRESULT GetName(char* buffer, int size) = 0;                                                    // 8
  virtual HRESULT GetBitmap(HBITMAP* out) = 0;                                                            // 9
  virtual HRESULT GetSpace(DWORD* used, DWORD* free, DWORD* total) = 0;                                   // 10
  virtual HRESULT GetItemCount(unsigned* count) = 0;                                                      // 11
  virtual HRESULT Reserved12(LONG_PTR a) = 0;                                                             // 12
  virtual HRESULT Reserved13() = 0;                                                                       // 13
  virtual HRESULT Reserved14() = 0;                                                                       // 14
  virtual unsigned ItemCount() = 0;                                                                       // 15
  virtual HRESULT GetItem(unsigned index, LONG_PTR ignored, HostItemInfo* info) = 0;                      // 16
  virtual HRESULT QueueDelete(const HostItemInfo* info) = 0;                                              // 17
  virtual HRESULT Reserved18(LONG_PTR a, LONG_PTR b) = 0;                                                 // 18
  virtual HRESULT Reserved19() = 0;                                                                       // 19
  virtual HRESULT Reserved20() = 0;                                                                       // 20
  virtual HRESULT Reserved21() = 0;                                                                       // 21
  virtual HRESULT Reserved22() = 0;                                                                       // 22
  virtual HRESULT Reserved23() = 0;                                                                       // 23
  virtual HRESULT QueueWrite(const char* sourcePath, LONG_PTR a, LONG_PTR b) = 0;                         // 24
  virtual HRESULT Reserved25(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d, LONG_PTR e) = 0;             // 25
  virtual HRESULT Reserved26(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;                                     // 26
  virtual HRESULT Refresh(int dropItems) = 0;                                                             // 27
  virtual HRESULT Reset() = 0;                                                                            // 28
};

struct IZebStorage2 : IUnknown {
  virtual HRESULT Reserved3(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 3
  virtual HRESULT Reserved4(LONG_PTR a, LONG_PTR b, LONG_PTR c) = 0;  // 4
  virtual HRESULT GetOption(int* value) = 0;                          // 5
};

struct IZebStoragePane : IUnknown {
  virtual HWND CreatePane(HWND parent, IZebPaneOwner* owner) = 0;  // 3
  virtual HWND GetPaneWindow() = 0;                                // 4
  virtual IZebPaneOwner* GetPaneOwner() = 0;                       // 5
  virtual HRESULT MovePane(const RECT* rect) = 0;                  // 6
  virtual HRESULT DestroyPane() = 0;                               // 7
  virtual HRESULT ShowPane(int flag) = 0;                          // 8
};

// The plug-in's one export.
extern "C" {
using ZebCreateComponentInstanceFn = HRESULT (*)(IZebComponentFactory** out);
}

// Pretty form of an identifier, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", for logs and tests.
namespace orv::mediahost {
void formatGuid(const GUID& guid, char out[39]);
}
