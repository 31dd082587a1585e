// The settings store of the program: the five values of HKEY_CURRENT_USER\Software\Ranqor\Settings,
// kept in a small text file under the device root, one "Name=dword:XXXXXXXX" line per value (other
// types are written as "Name=<type>:..." and are not numbers).
#pragma once

#include <string>

#include "ranqor/game.h"

namespace ranqor {

class FileSettingsStore : public SettingsStore {
 public:
  explicit FileSettingsStore(std::string path) : path_(std::move(path)) {}
  StoredSettings load() override;
  long save(std::uint32_t onlineHelp, std::uint32_t soundFX, std::uint32_t skills, std::uint32_t board,
            std::uint32_t blitz) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ranqor
