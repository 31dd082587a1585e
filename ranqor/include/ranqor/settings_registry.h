// The settings store of the program: five REG_DWORD values under
// HKEY_CURRENT_USER\Software\Ranqor\Settings.
#pragma once

#include "ranqor/game.h"

namespace ranqor {

class RegistrySettingsStore : public SettingsStore {
 public:
  // Reads each value with a 4-byte buffer; a value counts only when it is read and is a REG_DWORD.
  StoredSettings load() override;
  // Writes what SettingsStore::save says, all of it in one save of the registry (the key created when it is
  // missing): it reaches the file whole or not at all. Answers the registry's error when the key cannot be
  // created (nothing is written then) or the values cannot be written; 0 without touching the registry
  // when there is nothing to write.
  long save(const SettingValues& now, const SettingValues& atStart) override;
  std::string readProblem() const override { return readProblem_; }
  std::string saveProblem() const override { return saveProblem_; }

 private:
  std::string readProblem_, saveProblem_;
  StoredSettings read_;  // what the file held at `load` (each value as this run last read or wrote it)
};

}  // namespace ranqor
