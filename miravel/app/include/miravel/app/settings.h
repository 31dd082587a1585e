// The player's settings: string values under one registry key.
#pragma once

#include <string>

#include "compat/mfc/cstring.h"

// HKEY_LOCAL_MACHINE\SOFTWARE\Apps\Orvane Orvane Miravel
extern const TCHAR kSettingsKey[];
// Where the installer puts the player's data (the `InstallDir` value it writes); the player looks
// there when the registry cannot be read.
extern const TCHAR kDefaultInstallDir[];

class CSettings {
 public:
  virtual ~CSettings() = default;

  // Each false when the registry file could not be saved (the reason in SaveProblem()): the values, and
  // the defaults written back by a load, are then not kept past this run.
  bool LoadSettings();
  bool SaveSettings();

  // A value of the key as text. A missing key or value, a value that is not REG_SZ, or one without
  // its terminating zero gives the default, which is then written back.
  CString ReadRegStringDefault(LPCTSTR name, LPCTSTR defaultText);
  // Sets a REG_SZ value. Without the key the value is lost, as intended (the key is never created); false
  // only when the registry file could not be saved.
  bool WriteRegString(LPCTSTR name, const CString& text);
  // As ReadRegStringDefault, but "" on any failure and nothing is written.
  CString ReadRegString(LPCTSTR name);
  // Why no setting can be read or written (the registry file is unusable, named in the text); empty
  // when they can.
  static std::string StoreProblem();
  // Why the last save of the settings failed, naming the file.
  static std::string SaveProblem();

  CString sShowPlaylist;
  CString sLoadLastPlaylist;
  CString sSpeechConfirm;
  CString sTryAgainText;
  CString sVoiceTypeOption;
  CString sLastPlaylist;
  CString sSkinFile;
  CString sTimeout;
  CString sClickRecognition;
};
