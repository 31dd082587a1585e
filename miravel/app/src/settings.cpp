#include "miravel/app/settings.h"

#include <vector>

#include "compat/kernel/registry.h"

const TCHAR kSettingsKey[] = u"SOFTWARE\\Apps\\Orvane Orvane Miravel";
const TCHAR kDefaultInstallDir[] = u"\\Program Files\\Miravel";

namespace {

struct Setting {
  LPCTSTR name;
  CString CSettings::*member;
  LPCTSTR defaultText;
};

// Load and save order.
const Setting kSettings[] = {
    {u"sLoadLastPlaylist", &CSettings::sLoadLastPlaylist, u"TRUE"},
    {u"sLastPlaylist", &CSettings::sLastPlaylist, u""},
    {u"sSpeechConfirm", &CSettings::sSpeechConfirm, u"TRUE"},
    {u"sShowPlaylist", &CSettings::sShowPlaylist, u"FALSE"},
    {u"sSkinFile", &CSettings::sSkinFile, u""},
    {u"sTryAgainText", &CSettings::sTryAgainText, u"Try Again"},
    {u"sVoiceTypeOption", &CSettings::sVoiceTypeOption, u"`v1"},
    {u"sClickRecognition", &CSettings::sClickRecognition, u"Hold"},
    {u"sTimeout", &CSettings::sTimeout, u"2000"},
};

// The text of a REG_SZ value that ends with its terminating zero; false for anything else.
bool stringOf(DWORD type, const std::vector<BYTE>& data, CString& text) {
  if (type != REG_SZ || data.size() < 2 || data.size() % 2 != 0) return false;
  if (data[data.size() - 1] != 0 || data[data.size() - 2] != 0) return false;
  std::u16string s;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  text = CString(s);
  return true;
}

// Opens the key for reading, asks for the value's size, reads that many bytes, closes the key.
bool readValue(LPCTSTR name, CString& text) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  std::vector<BYTE> data;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.resize(size);
    rc = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && stringOf(type, data, text);
}

}  // namespace

// The defaults written back, like every value saved, reach the registry file in one save. A start that finds
// every value writes nothing, and so never waits for the registry's lock that another program holds.
bool CSettings::LoadSettings() {
  bool missing = false;
  for (const Setting& s : kSettings) missing = !readValue(s.name, this->*s.member) || missing;
  if (!missing) return true;
  // Read again under the registry's lock: a value another program saved meanwhile is taken, not replaced.
  orv::kernel::RegistryBatch batch;
  for (const Setting& s : kSettings) this->*s.member = ReadRegStringDefault(s.name, s.defaultText);
  return batch.end();
}

bool CSettings::SaveSettings() {
  orv::kernel::RegistryBatch batch;
  bool saved = true;
  for (const Setting& s : kSettings) saved &= WriteRegString(s.name, this->*s.member);
  return batch.end() && saved;
}

CString CSettings::ReadRegStringDefault(LPCTSTR name, LPCTSTR defaultText) {
  CString text;
  if (readValue(name, text)) return text;
  WriteRegString(name, defaultText);
  return CString(defaultText);
}

bool CSettings::WriteRegString(LPCTSTR name, const CString& text) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return true;
  const std::u16string& s = text.Str();
  LONG rc = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc != ERROR_CANTWRITE;
}

CString CSettings::ReadRegString(LPCTSTR name) {
  CString text;
  return readValue(name, text) ? text : CString();
}

std::string CSettings::StoreProblem() { return orv::kernel::registryError(); }

std::string CSettings::SaveProblem() { return orv::kernel::registrySaveError(); }
