/*
 * Keeps the five settings in a text file of name=dword:xxxxxxxx lines. load returns only the
 * values that it could read, and save writes all five to a temporary file which then takes the
 * place of the old one.
 */
#include "ranqor/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

namespace ranqor {

StoredSettings FileSettingsStore::load() {
  StoredSettings s;
  // A file that cannot be opened yields no lines, so every setting comes back empty.
  std::ifstream in(path_);
  std::map<std::string, std::uint32_t> values;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    // Six characters of prefix and eight hex digits make 14, as in dword:0000001e for 30. A
    // carriage return at the end would make it 15, and the line would be skipped.
    if (value.rfind("dword:", 0) != 0 || value.size() != 14) continue;  // only 32-bit numbers count
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str() + 6, &end, 16);
    if (*end != '\0') continue;
    // If a name occurs twice, the last valid line wins.
    values[name] = static_cast<std::uint32_t>(number);
  }
  auto get = [&](const char* name) -> std::optional<std::uint32_t> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  };
  s.onlineHelp = get("OnlineHelp");
  s.soundFX = get("SoundFX");
  s.skills = get("Skills");
  s.board = get("Board");
  s.blitz = get("Blitz");
  return s;
}

long FileSettingsStore::save(std::uint32_t onlineHelp, std::uint32_t soundFX, std::uint32_t skills, std::uint32_t board,
                             std::uint32_t blitz) {
  const std::string temporary = path_ + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  // Failure is never reported as 0, even when errno was not set.
  if (!f) return errno ? errno : 1;
  std::fprintf(f, "OnlineHelp=dword:%08x\nSoundFX=dword:%08x\nSkills=dword:%08x\nBoard=dword:%08x\nBlitz=dword:%08x\n",
               onlineHelp, soundFX, skills, board, blitz);
  const bool ok = std::fclose(f) == 0;
  // Replaced in one step, so an interrupted save never leaves half a file.
  if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::remove(temporary.c_str());
    return errno ? errno : 1;
  }
  return 0;
}

}  // namespace ranqor
