// A storage's status pane (dialog 105): whether the handheld is connected and has a memory card, with
// an icon and one or two texts, laid out in the strip the host gives it.
#include <initializer_list>

#include "compat/ui/ui.h"
#include "device.h"
#include "resources.h"
#include "storage.h"

namespace dockwyn {

namespace {

enum : WORD {
  kIdConnectedIcon = 1002,
  kIdDisconnectedIcon = 1003,
  kIdConnected = 1005,
  kIdDisconnected = 1006,
  kIdNoCard = orv::mediahost::kPaneNoCardText,
  kIdTransferHint = 1008,
  kIdConnectHint = 1009,
  kIdInsertCard = 1010,
};
constexpr UINT kPaneDestroy = 0xF000;
constexpr UINT kPaneRefresh = 0xF001;
constexpr DWORD kText = SS_LEFT | SS_CENTERIMAGE;  // centred vertically

// The texts are laid out for the built-in font (6 pixels a character, 4 dialog units): each state's
// label fits whole and its hint follows it.
const DLGITEMTEMPLATE_ORV kItems[] = {
    {kIdDisconnectedIcon, WC_STATIC, SS_BITMAP, WS_EX_TRANSPARENT, 16, 8, 7, 6, nullptr},
    {kIdConnectedIcon, WC_STATIC, SS_BITMAP, WS_EX_TRANSPARENT, 16, 8, 7, 6, nullptr, nullptr, true},
    {kIdConnected, WC_STATIC, kText, 0, 20, 8, 40, 8, u"Connected:", nullptr, true},
    {kIdDisconnected, WC_STATIC, kText, 0, 20, 8, 52, 8, u"Disconnected:", nullptr, true},
    {kIdNoCard, WC_STATIC, kText, 0, 20, 8, 100, 8, u"No memory card detected: ", nullptr, true},
    {kIdTransferHint, WC_STATIC, kText, 0, 62, 8, 459, 8,
     u"Choose 'Add Clips' to add songs, then 'Transfer' to move files to your handheld", nullptr, true},
    {kIdConnectHint, WC_STATIC, kText, 0, 74, 8, 447, 8, u"Connect handheld and verify Onvex is running on the device",
     nullptr, true},
    {kIdInsertCard, WC_STATIC, kText, 0, 122, 8, 399, 8, u"Insert memory card", nullptr, true},
};

constexpr int kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);
constexpr DWORD kPaneStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;
const DLGTEMPLATE_ORV kPaneDialog = {105, nullptr, kPaneStyle, 0, 0, 521, 29, u"Tahoma", 8, kItems, kItemCount};

CZebPalmStorage* storageOf(HWND pane) { return reinterpret_cast<CZebPalmStorage*>(GetWindowLongPtr(pane, DWL_USER)); }

void show(HWND pane, std::initializer_list<WORD> shown, std::initializer_list<WORD> hidden) {
  for (WORD id : hidden) ShowWindow(GetDlgItem(pane, id), SW_HIDE);
  for (WORD id : shown) ShowWindow(GetDlgItem(pane, id), SW_SHOW);
}

// Both icons take the size of the disconnected one and sit 10 pixels in, centred vertically; the texts
// keep their left edge and width and take the pane's whole height.
void layout(HWND pane) {
  RECT paneRect, icon;
  GetWindowRect(pane, &paneRect);
  const int height = paneRect.bottom - paneRect.top;
  GetClientRect(GetDlgItem(pane, kIdDisconnectedIcon), &icon);
  for (WORD id : {kIdDisconnectedIcon, kIdConnectedIcon})
    SetWindowPos(GetDlgItem(pane, id), nullptr, 10, (height - icon.bottom) / 2, icon.right, icon.bottom, SWP_NOZORDER);
  for (WORD id : {kIdConnected, kIdTransferHint, kIdDisconnected, kIdConnectHint, kIdNoCard, kIdInsertCard}) {
    HWND text = GetDlgItem(pane, id);
    RECT r;
    GetWindowRect(text, &r);
    SetWindowPos(text, nullptr, r.left - paneRect.left, 0, r.right - r.left, height, SWP_NOZORDER);
  }
}

BOOL CALLBACK paneProc(HWND pane, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(pane, DWL_USER, lParam);
      SendDlgItemMessage(pane, kIdDisconnectedIcon, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(LoadBitmap(moduleInstance(), MAKEINTRESOURCE(kBitmapDisconnected))));
      SendDlgItemMessage(pane, kIdConnectedIcon, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(LoadBitmap(moduleInstance(), MAKEINTRESOURCE(kBitmapConnected))));
      if (CZebPalmStorage* storage = storageOf(pane)) {
        storage->setPaneWindow(pane);
        storage->RefreshPane(0);
      }
      return FALSE;
    }
    case WM_SIZE: layout(pane); return TRUE;
    case kPaneDestroy: DestroyWindow(pane); return TRUE;
    case kPaneRefresh:
      if (CZebPalmStorage* storage = storageOf(pane)) storage->RefreshPane(0);
      SetWindowLongPtr(pane, DWL_MSGRESULT, 1);
      return TRUE;
    case WM_DESTROY:
      for (WORD id : {kIdDisconnectedIcon, kIdConnectedIcon})
        if (auto picture = reinterpret_cast<HGDIOBJ>(SendDlgItemMessage(pane, id, STM_GETIMAGE, IMAGE_BITMAP, 0)))
          DeleteObject(picture);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

HWND CZebPalmStorage::CreatePane(HWND parent, IZebPaneOwner* owner) {
  paneOwner_ = nullptr;
  HWND pane =
      CreateDialogIndirectParam(moduleInstance(), &kPaneDialog, parent, paneProc, reinterpret_cast<LPARAM>(this));
  paneWindow_ = pane;
  if (pane) paneOwner_ = owner;
  return pane;
}

HRESULT CZebPalmStorage::MovePane(const RECT* rect) {
  HWND pane = paneWindow_;
  if (!pane || !rect) return E_FAIL;
  MoveWindow(pane, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

HRESULT CZebPalmStorage::DestroyPane() {
  DestroyPaneWindow();
  return S_OK;
}

HRESULT CZebPalmStorage::ShowPane(int flag) {
  HWND pane = paneWindow_;
  if (!pane) return E_FAIL;
  ShowWindow(pane, flag == 1 ? SW_SHOW : SW_HIDE);
  return S_OK;
}

void CZebPalmStorage::DestroyPaneWindow() {
  if (HWND pane = paneWindow_.exchange(nullptr)) {
    // The pane forgets this storage first: on another thread than the pane's, the message is posted
    // (the pane's thread may be waiting for this one) and may arrive after the storage is gone.
    SetWindowLongPtr(pane, DWL_USER, 0);
    if (GetWindowThreadProcessId(pane, nullptr) == GetCurrentThreadId()) SendMessage(pane, kPaneDestroy, 0, 0);
    else PostMessage(pane, kPaneDestroy, 0, 0);
  }
  if (IZebPaneOwner* owner = paneOwner_) {
    paneOwner_ = nullptr;
    owner->PaneClosed(-1);
  }
}

void CZebPalmStorage::RefreshPane(int flag) {
  HWND pane = paneWindow_;
  if (!pane) return;
  if (flag != 0) {
    PostMessage(pane, kPaneRefresh, 0, 0);
    return;
  }
  bool connected = false, hasCards = false;
  {
    sys::Held held(device_->deviceLock());
    if (device_->entry(storageIndex_)) {
      connected = device_->connected();
      hasCards = device_->reportedStorages() > 0;
    }
  }
  if (!connected)
    show(pane, {kIdDisconnectedIcon, kIdDisconnected, kIdConnectHint},
         {kIdConnectedIcon, kIdConnected, kIdNoCard, kIdTransferHint, kIdInsertCard});
  else if (hasCards)
    show(pane, {kIdConnectedIcon, kIdConnected, kIdTransferHint},
         {kIdDisconnectedIcon, kIdDisconnected, kIdNoCard, kIdConnectHint, kIdInsertCard});
  else
    show(pane, {kIdConnectedIcon, kIdNoCard, kIdInsertCard},
         {kIdDisconnectedIcon, kIdConnected, kIdDisconnected, kIdTransferHint, kIdConnectHint});
}

}  // namespace dockwyn
