#include "ranqor/settings_registry.h"

#include <string>

#include "compat/kernel/kernel.h"
#include "compat/kernel/registry.h"

namespace ranqor {

namespace {

constexpr const char16_t* kSettingsKey = u"Software\\Ranqor\\Settings";

std::optional<std::uint32_t> readDword(HKEY key, const char16_t* name) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS) return {};
  if (type != REG_DWORD || size != sizeof value) return {};
  return value;
}

}  // namespace

StoredSettings RegistrySettingsStore::load() {
  StoredSettings s;
  HKEY key = nullptr;
  readProblem_.clear();
  const LONG opened = RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key);
  if (opened == ERROR_BADDB) readProblem_ = orv::kernel::registryError();
  if (opened == ERROR_SUCCESS) {  // else no key yet: the defaults
    s.onlineHelp = readDword(key, u"OnlineHelp");
    s.soundFX = readDword(key, u"SoundFX");
    s.skills = readDword(key, u"Skills");
    s.board = readDword(key, u"Board");
    s.blitz = readDword(key, u"Blitz");
    RegCloseKey(key);
  }
  read_ = s;
  return s;
}

long RegistrySettingsStore::save(const SettingValues& now, const SettingValues& atStart) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  saveProblem_.clear();
  auto failed = [&](LONG error) {
    saveProblem_ = orv::kernel::registrySaveError();
    if (saveProblem_.empty()) saveProblem_ = orv::kernel::registryError();
    if (saveProblem_.empty()) saveProblem_ = "registry error " + std::to_string(error);
    return error;
  };
  const struct {
    const char16_t* name;
    std::uint32_t SettingValues::*value;
    std::optional<std::uint32_t> StoredSettings::*read;
  } kValues[] = {{u"OnlineHelp", &SettingValues::onlineHelp, &StoredSettings::onlineHelp},
                 {u"SoundFX", &SettingValues::soundFX, &StoredSettings::soundFX},
                 {u"Skills", &SettingValues::skills, &StoredSettings::skills},
                 {u"Board", &SettingValues::board, &StoredSettings::board},
                 {u"Blitz", &SettingValues::blitz, &StoredSettings::blitz}};
  // A value this run changed is written; one that the file held no usable value for is written only while
  // the file still holds what it held then (read again below, under the registry's lock).
  auto changed = [&](const auto& v) { return now.*v.value != atStart.*v.value; };
  auto unusable = [&](const auto& v) { return read_.*v.read != atStart.*v.value; };
  bool any = false;
  for (const auto& v : kValues) any = any || changed(v) || unusable(v);
  if (!any) return 0;
  // The key and the values reach the file together, in one save of the registry where each change alone
  // would write the whole file again.
  orv::kernel::RegistryBatch batch;
  const LONG opened =
      RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (opened != ERROR_SUCCESS) return failed(opened);
  LONG first = ERROR_SUCCESS;
  StoredSettings kept = read_;
  for (const auto& v : kValues) {
    if (!changed(v)) {
      if (!unusable(v)) continue;
      const std::optional<std::uint32_t> there = readDword(key, v.name);
      if (there != read_.*v.read) {  // another run saved it meanwhile
        kept.*v.read = there;
        continue;
      }
    }
    const DWORD value = now.*v.value;
    const LONG written = RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (first == ERROR_SUCCESS) first = written;
    kept.*v.read = value;
  }
  RegCloseKey(key);
  if (!batch.end() && first == ERROR_SUCCESS) first = ERROR_CANTWRITE;
  if (first != ERROR_SUCCESS) return failed(first);
  read_ = kept;
  return 0;
}

}  // namespace ranqor
