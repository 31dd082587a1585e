// Dialog 102 as a table, and its procedure.
#include "settings_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/mediahost/mediahost.h"
#include "resources.h"
#include "sys.h"

namespace dockwyn {

namespace {

// Runs the modal settings dialog from a control table laid out in code. The caller's
// ConversionSettings travels as the creation parameter into the window's user slot, where the
// dialog procedure finds it for later messages. Opening takes a snapshot of the stored values and
// fills both lists; choosing another format refills the bit rates. OK compares the controls with
// that snapshot and saves only what differs, and the dialog's result tells the caller how it
// ended.
enum : WORD {
  kIdBitrates = 1000,
  kIdFormats = 1001,
  kIdAlways = 1012,
  kIdIfNecessary = 1013,
  kIdIntro = 1004,
};

// The controls are laid out for the built-in font (6 pixels a character, 4 dialog units): every text
// fits its control whole, so the two choices of when to convert stand one above the other.
const DLGITEMTEMPLATE_ORV kItems[] = {
    {0xFFFF, WC_BUTTON, BS_GROUPBOX, 0, 9, 39, 228, 40, u"When to convert"},
    {kIdIfNecessary, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 14, 51, 150, 10,
     u"&Convert tracks only if necessary"},
    {kIdAlways, WC_BUTTON, BS_AUTORADIOBUTTON, 0, 14, 64, 150, 10, u"&Always convert tracks"},
    {0xFFFF, WC_BUTTON, BS_GROUPBOX, 0, 9, 83, 228, 33, u"Convert Tracks To"},
    {0xFFFF, WC_STATIC, SS_LEFT, 0, 13, 98, 32, 8, u"&Format:"},
    {kIdFormats, WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 47, 96, 60, 72, nullptr},
    {0xFFFF, WC_STATIC, SS_LEFT, 0, 111, 98, 52, 8, u"Max &Quality:"},
    {kIdBitrates, WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 165, 96, 66, 72, nullptr},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 132, 123, 50, 14, u"OK"},
    {IDCANCEL, WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 0, 187, 123, 50, 14, u"Cancel"},
    {kIdIntro, WC_STATIC, SS_LEFT, 0, 14, 9, 222, 26,
     u"Onvex can Always Convert Tracks to a smaller size to fit more tracks on your device if desired. Or "
     u"choose Convert Only If Necessary to maximize sound quality."},
};

// Taken from the table itself, so a control added to kItems is counted without a change here.
constexpr int kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);
// DS_SETFONT makes the template's typeface and its size of 8 count; the dialog units of the layout
// are measured in that font.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
const DLGTEMPLATE_ORV kSettingsDialog = {102, u"Configure", kDialogStyle, 0, 0, 243, 144, u"MS Sans Serif",
                                         8,   kItems,       kItemCount};

// Valid only once WM_INITDIALOG has stored the pointer. The object is the caller's and is not
// owned by the dialog.
ConversionSettings& settingsOf(HWND dlg) {
  return *reinterpret_cast<ConversionSettings*>(GetWindowLongPtr(dlg, DWL_USER));
}

LRESULT combo(HWND dlg, int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessage(dlg, id, msg, wParam, lParam);
}

// The selected entry's item data (its index in the table), or -1.
int selected(HWND dlg, int id) {
  // With nothing selected, CB_GETCURSEL gives CB_ERR, which must not be passed on as a position.
  LRESULT sel = combo(dlg, id, CB_GETCURSEL);
  return sel == CB_ERR ? -1 : static_cast<int>(combo(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(sel)));
}

// The bit-rate list of a format, labelled "128 kbps."; selects the wanted rate, else the format's
// default, else the first.
void fillBitrates(HWND dlg, const ConversionFormat& format, std::int32_t wanted) {
  // Starts empty, so a label is just the number if the unit string cannot be loaded.
  char16_t unit[32] = {};
  LoadString(moduleInstance(), kStringKbps, unit, 32);
  combo(dlg, kIdBitrates, CB_RESETCONTENT);
  int select = -1, byDefault = -1;
  for (std::int32_t i = 0; i < format.rateCount; ++i) {
    // Rates are held in bits per second: 128000 / 1000 gives "128 ", then the unit follows.
    std::u16string label = orv::base::utf8ToWide(std::to_string(format.rates[i] / 1000) + " ") + unit;
    LRESULT at = combo(dlg, kIdBitrates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    // The item data ties the entry to its index in format.rates, so confirm() does not depend on
    // list positions.
    combo(dlg, kIdBitrates, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    if (select < 0 && format.rates[i] == wanted) select = static_cast<int>(at);
    if (byDefault < 0 && format.rates[i] == format.defaultBitrate) byDefault = static_cast<int>(at);
  }
  // With 160000 wanted but not offered, the default's position is taken; if that is not listed
  // either, the first entry. A format without rates leaves nothing selected, and selected() then
  // answers -1.
  if (select < 0) select = byDefault;
  if (select < 0 && format.rateCount > 0) select = 0;
  if (select >= 0) combo(dlg, kIdBitrates, CB_SETCURSEL, static_cast<WPARAM>(select));
}

// Centred over the parent's window, then moved inside the screen's work area.
void place(HWND dlg) {
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // Without a parent the dialog is centred in the work area.
  RECT over = work;
  if (HWND parent = GetParent(dlg)) GetWindowRect(parent, &over);
  RECT r;
  GetWindowRect(dlg, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A parent from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
  int x = over.left + ((over.right - over.left) - w) / 2;
  int y = over.top + ((over.bottom - over.top) - h) / 2;
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  // Done after the right and bottom limits, so a dialog larger than the screen keeps its top left
  // corner, with the caption, in view.
  x = std::max(x, 0);
  y = std::max(y, 0);
  SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// If the formats cannot be loaded, both lists stay empty and only the choice of when to convert
// can be changed.
void open(HWND dlg, ConversionSettings& settings) {
  const bool loaded = settings.LoadFormats();
  // The snapshot confirm() compares with; it must be what was stored before the user touched
  // anything.
  settings.opened = settings.stored();
  // The two ids bound the range whose buttons are cleared before one is checked, so they must stay
  // adjacent.
  CheckRadioButton(dlg, kIdAlways, kIdIfNecessary, settings.alwaysConvert() != 0 ? kIdAlways : kIdIfNecessary);
  if (loaded) {
    const std::string target = settings.convertToFormat();
    std::u16string wantedName = orv::base::codePageToWide(target);
    int select = -1;
    const auto& formats = settings.formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
      std::u16string name = orv::base::codePageToWide(formats[i].name);
      LRESULT at = combo(dlg, kIdFormats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      combo(dlg, kIdFormats, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
      // Case is ignored, and the first match wins.
      if (select < 0 && orv::base::wstrCmpI(name.c_str(), wantedName.c_str()) == 0) select = static_cast<int>(at);
    }
    // A stored format that is not in the list falls back to the first entry.
    combo(dlg, kIdFormats, CB_SETCURSEL, static_cast<WPARAM>(std::max(select, 0)));
    int chosen = selected(dlg, kIdFormats);
    if (chosen >= 0)
      fillBitrates(dlg, formats[static_cast<std::size_t>(chosen)],
                   static_cast<std::int32_t>(settings.convertToBitrate()));
  }
  place(dlg);
}

// Saves the choice: the values the user changed, and those that were missing or could not be read when
// the dialog opened. A value another program saved meanwhile, which this dialog still shows as it was,
// is kept. False (said on the debugger output, with why) when it could not be saved.
bool confirm(HWND dlg, ConversionSettings& settings) {
  const ConversionSettings::Stored& was = settings.opened;
  const bool always = IsDlgButtonChecked(dlg, kIdAlways) == BST_CHECKED;
  // In these three pointers, null means "leave the stored value". A stored 1 with Always checked
  // gives null; a missing value is written whichever button is checked.
  const bool* newAlways = was.always && (*was.always != 0) == always ? nullptr : &always;
  const char* newFormat = nullptr;
  const std::int32_t* newRate = nullptr;
  const int format = selected(dlg, kIdFormats);
  const auto& formats = settings.formats();
  if (format >= 0 && static_cast<std::size_t>(format) < formats.size()) {
    const ConversionFormat& f = formats[static_cast<std::size_t>(format)];
    if (!was.format || !sameName(*was.format, f.name)) newFormat = f.name;
    const int rate = selected(dlg, kIdBitrates);
    // Judged apart from the format: a new format at the same stored rate saves the format alone.
    if (rate >= 0 && rate < f.rateCount && (!was.bitrate || *was.bitrate != static_cast<DWORD>(f.rates[rate])))
      newRate = &f.rates[rate];
  }
  // Nothing to write counts as success, so OK closes as usual.
  if (!newAlways && !newFormat && !newRate) return true;
  std::string why;
  const bool saved = settings.save(newAlways, newFormat, newRate, &why);
  if (!saved) sys::debugOutput((std::string(orv::mediahost::kSettingsNotSavedText) + why + "\n").c_str());
  return saved;
}

BOOL CALLBACK settingsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Must come before open(), since settingsOf() reads this slot.
      SetWindowLongPtr(dlg, DWL_USER, lParam);
      open(dlg, settingsOf(dlg));
      return TRUE;
    case WM_COMMAND: {
      ConversionSettings& settings = settingsOf(dlg);
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kIdFormats && code == CBN_DROPDOWN) {
        // Remembers the entry at the moment the list drops down, for the comparison when a choice
        // is made.
        settings.lastFormatSelection = static_cast<int>(combo(dlg, kIdFormats, CB_GETCURSEL));
      } else if (id == kIdFormats && code == CBN_SELENDOK) {
        const int now = static_cast<int>(combo(dlg, kIdFormats, CB_GETCURSEL));
        const int format = selected(dlg, kIdFormats);
        // Picking the same format again keeps the bit rate the user had chosen; only a different
        // one refills the list, at that format's own default.
        if (now != settings.lastFormatSelection && format >= 0) {
          const ConversionFormat& f = settings.formats()[static_cast<std::size_t>(format)];
          fillBitrates(dlg, f, f.defaultBitrate);
        }
      } else if (id == IDOK && code == BN_CLICKED) {
        // The dialog closes even when saving failed; IDABORT carries that to the caller.
        EndDialog(dlg, confirm(dlg, settings) ? IDOK : IDABORT);
      } else if (id == IDCANCEL && code == BN_CLICKED) {
        // Esc and the caption's close box arrive here too, as the dialog manager turns them into
        // IDCANCEL with a zero code, which equals BN_CLICKED.
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

// The call returns only after the dialog has closed, so the reference to settings stays good for
// as long as the procedure uses it.
INT_PTR showSettingsDialog(HWND parent, ConversionSettings& settings) {
  return DialogBoxIndirectParam(moduleInstance(), &kSettingsDialog, parent, settingsProc,
                                reinterpret_cast<LPARAM>(&settings));
}

}  // namespace dockwyn
