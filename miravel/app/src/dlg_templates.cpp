// The player's other dialog templates. Sizes are dialog units (6/4 pixels across, 10/8 down);
// every dialog opens at the top left of its owner.
#include "miravel/app/dlg_templates.h"

namespace miravel::app {
namespace {

// DS_SETFONT makes the font name and size in a template count. The dialog units, and so the size
// of every control, follow from that font.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
// For buttons that are not the default one. Each dialog's default button, the one Enter presses,
// spells out BS_DEFPUSHBUTTON in its own row.
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// BS_MULTILINE lets a caption wrap, which the 20 to 22 unit high selection buttons have room for.
constexpr DWORD kMultiLinePush = BS_PUSHBUTTON | BS_MULTILINE | BS_CENTER | WS_TABSTOP;

// Takes the array by reference so that N is deduced: a row added to a table changes its template's
// count by itself, and a plain pointer does not compile.
template <std::size_t N>
constexpr int itemCount(const DLGITEMTEMPLATE_ORV (&)[N]) {
  return static_cast<int>(N);
}

// --- Playlist manager ---------------------------------------------------------------------------
namespace pm = miravel::app::playlistdlg;
// CBS_SORT makes the combo choose where a name goes, so CPlaylistDlg inserts each CPlaylist at the
// index AddString returns. The song list has no LBS_SORT: its lines stay in insertion order, and
// line i must stay the song at m_songPaths[i]. LBS_MULTIPLESEL is what LB_GETSELITEMS and the
// select-all message rely on, and WS_HSCROLL lets the extent set by FitSongListWidth scroll.
const DLGITEMTEMPLATE_ORV kPlaylistItems[] = {
    {kNoControlId, WC_BUTTON, BS_GROUPBOX, 0, 2, 2, 138, 36, u"Playlists"},
    {pm::kPlaylists, WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0, 6, 13, 76, 12, nullptr},
    {pm::kAddPlaylist, WC_BUTTON, kPush, 0, 86, 12, 22, 13, u"Add"},
    {pm::kDeletePlaylist, WC_BUTTON, kPush, 0, 110, 12, 26, 13, u"Delete"},
    {pm::kStatus, WC_STATIC, SS_LEFT | SS_NOPREFIX, 0, 6, 28, 130, 8, u"Select or Create a Playlist"},  // a status line
    {kNoControlId, WC_BUTTON, BS_GROUPBOX, 0, 2, 40, 138, 92, u"Songs"},
    {pm::kSongs, WC_LISTBOX, LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 0, 6, 52,
     98, 76, nullptr},
    {pm::kAddSongs, WC_BUTTON, kPush, 0, 108, 52, 28, 13, u"Add"},
    {pm::kDeleteSongs, WC_BUTTON, kPush, 0, 108, 68, 28, 13, u"Delete"},
    {pm::kSelectAllSongs, WC_BUTTON, kMultiLinePush, 0, 108, 84, 28, 20, u" Select      All", nullptr, true},
    {pm::kSelectPlaylist, WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 6, 135, 78, 13, u"&Select Playlist"},
    {pm::kClose, WC_BUTTON, kPush, 0, 90, 135, 46, 13, u"&Close"},
};
// The height does not follow from the rows. The lowest buttons end at 135 + 13 = 148 of 151 units,
// so another row below them needs a larger number here.
const DLGTEMPLATE_ORV kPlaylistTemplate = {
    pm::kTemplate,  u"Select File(s)",        kDialogStyle, 0, 0, 142, 151, u"System", 8,
    kPlaylistItems, itemCount(kPlaylistItems)};

// --- Playlist editor ----------------------------------------------------------------------------
namespace pe = miravel::app::playlisteditdlg;
// LVS_SINGLESEL limits only the highlight. Songs are chosen by the check boxes that OnInitDialog
// switches on, and OnOK reads those. The list has no sort style, because OnOK takes the path for
// row i from entry i of the source playlist.
const DLGITEMTEMPLATE_ORV kEditItems[] = {
    {kNoControlId, WC_BUTTON, BS_GROUPBOX, 0, 2, 2, 137, 28, u"Playlist"},
    {pe::kName, WC_EDIT, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 8, 13, 125, 12, u""},
    {pe::kSongs, WC_LISTVIEW,
     LVS_SMALLICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOLABELWRAP | LVS_AUTOARRANGE | LVS_NOCOLUMNHEADER |
         WS_BORDER | WS_TABSTOP,
     0, 2, 34, 100, 116, nullptr},
    {pe::kSelectAll, WC_BUTTON, kMultiLinePush, 0, 106, 34, 33, 22, u"Select    All"},
    {pe::kSelectInvert, WC_BUTTON, kMultiLinePush, 0, 106, 60, 33, 22, u"Select Invert"},
    {pe::kSelectNone, WC_BUTTON, kMultiLinePush, 0, 106, 86, 33, 22, u"Select  None"},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 106, 118, 33, 14, u"OK"},
    {IDCANCEL, WC_BUTTON, kPush, 0, 106, 136, 33, 14, u"Cancel"},
};
// IDOK and IDCANCEL reach the dialog's OnOK and OnCancel through CDialog, so the editor's message
// map has no entries for them.
const DLGTEMPLATE_ORV kEditTemplate = {
    pe::kTemplate, u"Edit", kDialogStyle, 0, 0, 141, 154, u"System", 8, kEditItems, itemCount(kEditItems)};

// --- Options ------------------------------------------------------------------------------------
namespace op = miravel::app::optionsdlg;
// The position is the value: COptionsDlg stores (index + 1) * 1000, so "3 Seconds" at index 2
// becomes "3000". Keep the order, and keep the entry count equal to kTimeoutCount. The nullptr
// ends the list.
const LPCWSTR kListenForItems[] = {u"1 Second",  u"2 Seconds", u"3 Seconds", u"4 Seconds",
                                   u"5 Seconds", u"6 Seconds", nullptr};
// Runs parallel to kVoiceAnnotations in the options dialog: "Female 1" at index 3 selects the
// annotation "`v2 ". Inserting, removing or moving a name needs the same change there, and in
// kVoiceCount if the number of voices changes.
const LPCWSTR kVoiceItems[] = {u"Male 1",  u"Male 2",  u"Male 3", u"Female 1", u"Female 2", u"Child",
                               u"Grandma", u"Grandpa", u"Robot",  u"Whisper",  nullptr};
// WS_GROUP on the first radio button opens a group and WS_GROUP on the listen-for combo closes it,
// so the two automatic radio buttons exclude only each other. Neither combo has CBS_SORT, since
// sorting would break the link between an entry's index and the setting stored for it. "&&" shows
// as a single ampersand; a lone one would mark a shortcut key.
const DLGITEMTEMPLATE_ORV kOptionsItems[] = {
    {op::kRecognitionGroup, WC_BUTTON, BS_GROUPBOX, 0, 2, 2, 152, 50, u"Recognition"},
    {op::kHold, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 8, 12, 120, 10, u"Click && Hold to Talk"},
    {op::kRelease, WC_BUTTON, BS_AUTORADIOBUTTON, 0, 8, 24, 120, 10, u"Click && Release"},
    {op::kListenForLabel, WC_STATIC, SS_LEFT, 0, 20, 38, 44, 8, u"Listen for:"},
    {op::kListenFor, WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP, 0, 66, 36, 60, 12, nullptr,
     kListenForItems},
    {kNoControlId, WC_BUTTON, BS_GROUPBOX, 0, 2, 56, 152, 104, u"Speech"},
    {kNoControlId, WC_STATIC, SS_LEFT, 0, 8, 66, 144, 16, u"If the command isn't recognized, say:"},
    {op::kTryAgain, WC_EDIT, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 8, 84, 104, 12, u""},
    {op::kTest, WC_BUTTON, kPush, 0, 116, 83, 34, 13, u"&Test"},
    {kNoControlId, WC_STATIC, SS_LEFT, 0, 8, 102, 44, 8, u"Voice Type:"},
    {op::kVoiceType, WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 56, 100, 70, 12, nullptr, kVoiceItems},
    {op::kConfirm, WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 8, 118, 120, 10, u"Confirm Voice Commands"},
    {op::kShowPlaylist, WC_BUTTON, BS_AUTOCHECKBOX, 0, 8, 132, 120, 10, u"Show Playlist", nullptr, true},
    {op::kLoadLastPlaylist, WC_BUTTON, BS_AUTOCHECKBOX, 0, 8, 144, 120, 10, u"Load Last Playlist", nullptr, true},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 30, 168, 40, 14, u"OK"},
    {IDCANCEL, WC_BUTTON, kPush, 0, 86, 168, 40, 14, u"Cancel"},
};
// The texts, ticks and selections are not part of the template. FillControls sets them from the
// settings half a second after the dialog opens, or when OK comes sooner.
const DLGTEMPLATE_ORV kOptionsTemplate = {
    op::kTemplate, u"Options", kDialogStyle, 0, 0, 156, 190, u"System", 8, kOptionsItems, itemCount(kOptionsItems)};

// --- About --------------------------------------------------------------------------------------
// The picture is drawn from 25 pixels down; the controls sit under it.
const DLGITEMTEMPLATE_ORV kAboutItems[] = {
    {miravel::app::aboutdlg::kText, WC_STATIC, SS_LEFT, 0, 4, 140, 60, 8, u""},
    {kNoControlId, WC_STATIC, SS_LEFT, 0, 4, 151, 90, 8, u"www.orvane.com/miravel"},
    {miravel::app::aboutdlg::kContinue, WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 98, 147, 50, 14, u"&Continue"},
};
// Leaves out WS_CAPTION, so there is no title bar and the empty title is not seen. The first text
// row starts at 140 units, which is 175 pixels at 10/8. With the dialog's client area at the top
// of the screen, a picture drawn from row 25 has 150 rows before it reaches that text.
const DLGTEMPLATE_ORV kAboutTemplate = {miravel::app::aboutdlg::kTemplate,
                                        u"",
                                        WS_POPUP | DS_MODALFRAME | DS_SETFONT,
                                        0,
                                        0,
                                        152,
                                        166,
                                        u"System",
                                        8,
                                        kAboutItems,
                                        itemCount(kAboutItems)};

// --- Voice-command list -------------------------------------------------------------------------
namespace cd = miravel::app::commanddemodlg;
// A command button needs its id in three places: here, in the dialog's message map and in
// kButtons. Without the map entry a click does nothing; without the kButtons row the dialog closes
// with code 0.
const DLGITEMTEMPLATE_ORV kCommandItems[] = {
    {kNoControlId, WC_STATIC, SS_LEFT, 0, 4, 3, 154, 8, u"Select a Command for a Demonstration:"},
    {cd::kPlay, WC_BUTTON, kPush, 0, 6, 14, 72, 13, u"Play"},
    {cd::kStop, WC_BUTTON, kPush, 0, 84, 14, 72, 13, u"Stop"},
    {cd::kNext, WC_BUTTON, kPush, 0, 6, 29, 72, 13, u"Next"},
    {cd::kBack, WC_BUTTON, kPush, 0, 84, 29, 72, 13, u"Back"},
    {cd::kVolumeUp, WC_BUTTON, kPush, 0, 6, 44, 72, 13, u"Volume up"},
    {cd::kVolumeDown, WC_BUTTON, kPush, 0, 84, 44, 72, 13, u"Volume down"},
    {cd::kSongName, WC_BUTTON, kPush, 0, 6, 59, 72, 13, u"Song name"},
    {cd::kBrowseSongs, WC_BUTTON, kPush, 0, 84, 59, 72, 13, u"Browse songs"},
    {cd::kRepeat, WC_BUTTON, kPush, 0, 6, 74, 72, 13, u"Repeat"},
    {cd::kShuffle, WC_BUTTON, kPush, 0, 84, 74, 72, 13, u"Shuffle"},
    {cd::kMoreCommands, WC_BUTTON, kPush, 0, 6, 90, 150, 13, u"&More Commands..."},
    {kNoControlId, WC_STATIC, SS_LEFT, 0, 4, 106, 154, 32,
     u"Miravel supports many other usefull voice commands such as: \n"
     u"\"Load [song name]\", \"Screen off\", \"Volume Maximum\",  \"Mute\", etc..."},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON, 0, 6, 138, 72, 13, u"OK", nullptr, true},
    {IDCANCEL, WC_BUTTON, kPush, 0, 84, 138, 72, 13, u"&Close"},
};
// The bottom buttons end at 138 + 13 = 151, exactly the height given here, so anything placed
// lower needs a taller dialog.
const DLGTEMPLATE_ORV kCommandTemplate = {
    cd::kTemplate, u"Dialog", kDialogStyle, 0, 0, 162, 151, u"System", 8, kCommandItems, itemCount(kCommandItems)};

}  // namespace

// Each of the five dialog constructors calls this, so the templates are registered before DoModal
// needs one, and the same five are registered again with every dialog made.
void registerDialogTemplates() {
  // Passes pointers to constants that live as long as the program. A new template has to be added
  // to this list, or its dialog's id will not be registered here.
  for (const DLGTEMPLATE_ORV* t :
       {&kPlaylistTemplate, &kEditTemplate, &kOptionsTemplate, &kAboutTemplate, &kCommandTemplate})
    RegisterDialogTemplate(nullptr, t);
}

}  // namespace miravel::app
