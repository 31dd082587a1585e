#include "miravel/app/settings.h"

#include "miravel/app/device.h"

const TCHAR kSettingsKey[] = u"SOFTWARE\\Apps\\Orvane Orvane Miravel";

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
bool StringOf(const miravel::registry::Value& v, CString& text) {
  if (v.type != miravel::registry::kRegSz || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  if (v.data[v.data.size() - 1] != 0 || v.data[v.data.size() - 2] != 0) return false;
  std::u16string s;
  for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  text = CString(s);
  return true;
}

bool Read(LPCTSTR name, CString& text) {
  miravel::registry::Value v;
  return miravel::registry::Query(kSettingsKey, name, v) && StringOf(v, text);
}

}  // namespace

void CSettings::LoadSettings() {
  for (const Setting& s : kSettings) this->*s.member = ReadRegStringDefault(s.name, s.defaultText);
}

void CSettings::SaveSettings() {
  for (const Setting& s : kSettings) WriteRegString(s.name, this->*s.member);
}

CString CSettings::ReadRegStringDefault(LPCTSTR name, LPCTSTR defaultText) {
  CString text;
  if (Read(name, text)) return text;
  WriteRegString(name, defaultText);
  return CString(defaultText);
}

void CSettings::WriteRegString(LPCTSTR name, const CString& text) {
  miravel::registry::Set(kSettingsKey, name, miravel::registry::StringValue(text.Str()));
}

CString CSettings::ReadRegString(LPCTSTR name) {
  CString text;
  return Read(name, text) ? text : CString();
}
