/*
 * Keeps the same five settings as DWORD values under one registry key of the current user. load
 * treats whatever it cannot read as not set, while save reports an error code and leaves a
 * readable reason in saveProblem_.
 */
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
  // A value of another type or size counts as absent, so a string stored under one of these names
  // is not taken for a number.
  if (type != REG_DWORD || size != sizeof value) return {};
  return value;
}

}  // namespace

StoredSettings RegistrySettingsStore::load() {
  StoredSettings s;
  HKEY key = nullptr;
  readProblem_.clear();
  const LONG opened = RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key);
  // Only a damaged registry is recorded as a problem; other failures to open the key just leave
  // the settings empty.
  if (opened == ERROR_BADDB) readProblem_ = orv::kernel::registryError();
  if (opened == ERROR_SUCCESS) {  // else no key yet: the defaults
    s.onlineHelp = readDword(key, u"OnlineHelp");
    s.soundFX = readDword(key, u"SoundFX");
    s.skills = readDword(key, u"Skills");
    s.board = readDword(key, u"Board");
    s.blitz = readDword(key, u"Blitz");
    RegCloseKey(key);
  }
  return s;
}

long RegistrySettingsStore::save(const SettingValues& values) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  saveProblem_.clear();
  // Takes the most specific reason available: the save error, then the general registry error,
  // then the bare number. saveProblem_ is thus never empty after a failure.
  auto failed = [&](LONG error) {
    saveProblem_ = orv::kernel::registrySaveError();
    if (saveProblem_.empty()) saveProblem_ = orv::kernel::registryError();
    if (saveProblem_.empty()) saveProblem_ = "registry error " + std::to_string(error);
    return error;
  };
  // The key and the five values reach the file together, in one save of the registry where each change
  // alone would write the whole file again.
  orv::kernel::RegistryBatch batch;
  const LONG opened =
      RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (opened != ERROR_SUCCESS) return failed(opened);
  const std::pair<const char16_t*, DWORD> named[] = {{u"OnlineHelp", values.onlineHelp},
                                                     {u"SoundFX", values.soundFX},
                                                     {u"Skills", values.skills},
                                                     {u"Board", values.board},
                                                     {u"Blitz", values.blitz}};
  LONG first = ERROR_SUCCESS;
  for (const auto& [name, value] : named) {
    const LONG written = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    // A failed value does not stop the others from being written; the first error is the one
    // returned.
    if (first == ERROR_SUCCESS) first = written;
  }
  RegCloseKey(key);
  // The batch ends only here, after the key is closed, so a failed write shows up now. It is
  // reported as ERROR_CANTWRITE unless an earlier error is already held.
  if (!batch.end() && first == ERROR_SUCCESS) first = ERROR_CANTWRITE;
  return first == ERROR_SUCCESS ? 0 : failed(first);
}

}  // namespace ranqor
