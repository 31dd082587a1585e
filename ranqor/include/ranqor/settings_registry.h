// The settings store of the program: five REG_DWORD values under
// HKEY_CURRENT_USER\Software\Ranqor\Settings.
#pragma once

#include "ranqor/game.h"

namespace ranqor {

class RegistrySettingsStore : public SettingsStore {
 public:
  // Reads each value with a 4-byte buffer; a value counts only when it is read and is a REG_DWORD.
  StoredSettings load() override;
  // Creates or opens the key and writes all five values, which reach the file together or not at all (in
  // one save of the registry, under its lock); answers the registry's error when the key cannot be created
  // (nothing is written then) or the values cannot be written.
  long save(const SettingValues& values) override;
  std::string readProblem() const override { return readProblem_; }
  std::string saveProblem() const override { return saveProblem_; }

 private:
  std::string readProblem_, saveProblem_;
};

}  // namespace ranqor
