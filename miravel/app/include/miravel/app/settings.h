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

  void LoadSettings();
  void SaveSettings();

  // A value of the key as text. A missing key or value, a value that is not REG_SZ, or one without
  // its terminating zero gives the default, which is then written back.
  CString ReadRegStringDefault(LPCTSTR name, LPCTSTR defaultText);
  // Sets a REG_SZ value; failures (such as a missing key) are ignored and the key is never created.
  void WriteRegString(LPCTSTR name, const CString& text);
  // As ReadRegStringDefault, but "" on any failure and nothing is written.
  CString ReadRegString(LPCTSTR name);
  // Why no setting can be read or written (the registry file is unusable, named in the text); empty
  // when they can.
  static std::string StoreProblem();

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
