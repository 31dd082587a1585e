// The templates of the player's other dialogs as tables: the playlist manager (129), the playlist
// editor (168), the options (169), About (161) and the voice-command list (172), with the ids of
// their controls.
#pragma once

#include "compat/ui/ui.h"

namespace miravel::app {

// Controls without an id of their own (frames and fixed texts).
constexpr WORD kNoControlId = 0xFFFF;

// Registers the five templates with the user interface (again is harmless); every dialog of
// these does it when it is constructed.
void registerDialogTemplates();

}  // namespace miravel::app

namespace miravel::app::playlistdlg {
constexpr UINT kTemplate = 129;
constexpr int kPlaylists = 1040;  // combo box of playlist file names, sorted
constexpr int kAddPlaylist = 1043;
constexpr int kDeletePlaylist = 1042;
constexpr int kStatus = 1058;
constexpr int kSongs = 1011;  // list box, multiple selection
constexpr int kAddSongs = 1045;
constexpr int kDeleteSongs = 1044;
constexpr int kSelectAllSongs = 1019;  // hidden
constexpr int kSelectPlaylist = 1007;
constexpr int kClose = 1008;
}  // namespace miravel::app::playlistdlg

namespace miravel::app::playlisteditdlg {
constexpr UINT kTemplate = 168;
constexpr int kName = 1015;
constexpr int kSongs = 1050;  // list view with check boxes
constexpr int kSelectAll = 1051;
constexpr int kSelectInvert = 1053;
constexpr int kSelectNone = 1052;
}  // namespace miravel::app::playlisteditdlg

namespace miravel::app::optionsdlg {
constexpr UINT kTemplate = 169;
constexpr int kRecognitionGroup = 1066;
constexpr int kHold = 1063;
constexpr int kRelease = 1064;
constexpr int kListenForLabel = 1065;
constexpr int kListenFor = 1055;
constexpr int kTryAgain = 1015;
constexpr int kTest = 1057;
constexpr int kVoiceType = 1056;
constexpr int kConfirm = 1054;
constexpr int kShowPlaylist = 1052;      // hidden
constexpr int kLoadLastPlaylist = 1053;  // hidden
}  // namespace miravel::app::optionsdlg

namespace miravel::app::aboutdlg {
constexpr UINT kTemplate = 161;
constexpr int kContinue = 1007;
constexpr int kText = 1077;
}  // namespace miravel::app::aboutdlg

namespace miravel::app::commanddemodlg {
constexpr UINT kTemplate = 172;
constexpr int kPlay = 1002;
constexpr int kStop = 1003;
constexpr int kNext = 1012;
constexpr int kBack = 1071;
constexpr int kVolumeUp = 1073;
constexpr int kVolumeDown = 1072;
constexpr int kSongName = 1074;
constexpr int kBrowseSongs = 1075;
constexpr int kRepeat = 1070;
constexpr int kShuffle = 1068;
constexpr int kMoreCommands = 1051;
}  // namespace miravel::app::commanddemodlg
