// The game's own resources, made here: the menu pages (cover, intro, main menu, playing menu, back,
// scoreboard, settings, and the manual in its archive) with their pictures and sounds; the vehicle
// folder (two paintings per kind, the bikes and their far models with every mesh and material the
// race names, wheels and their masks, the reflection, shadow and fume maps, vehicle.zip); and per
// track its page file and sky panorama (the road itself comes with the race).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdgen {

struct GameFile {
  std::string path;  // below the resources folder, "/" between folders
  std::string data;
  std::string archive;  // the zip (below the resources folder) that holds it; empty: a file of its own
};

// The game's tracks: (kind prefix, name).
struct TrackInfo {
  const char* prefix;  // "SB" or "CB"
  const char* name;
};
inline constexpr TrackInfo kGameTracks[] = {{"SB", "Ring"}, {"SB", "Hills"}, {"CB", "Dunes"}};

// Every file of the resources, in a fixed order; the same seed gives the same bytes.
std::vector<GameFile> gameFiles(std::uint32_t seed = 1);
// Writes the resources below resourcesDir (a host folder, made when missing). With onlyMissing the
// files already there stay as they are (the settings and the menu's choices are the user's); an
// archive is written when it is missing. False with a reason when a file cannot be written.
bool writeGameTree(const std::string& resourcesDir, bool onlyMissing, std::string& error);

}  // namespace vdgen
