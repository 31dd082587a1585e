// The game's own resources, made here: the menu pages (cover, intro, main menu, playing menu, back,
// scoreboard, settings, and the manual in its archive) with their pictures and sounds; the vehicle
// folder (two paintings per kind, the bikes and their far models with every mesh and material the
// race names, wheels and their masks, the reflection, shadow and fume maps, vehicle.zip); and per
// track its road, page file, pictures and music; the start lights, billboards and advertisements;
// and the race page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velodrift/resgen/files.h"

namespace velodrift::resgen {

struct GameFile {
  std::string path;  // below the resources folder, "/" between folders
  std::string data;
  std::string archive;   // the zip (below the resources folder) that holds it; empty: a file of its own
  bool choices = false;  // the game keeps the player's choices in it (a page whose settings it saves)
};

// The record of what was made in the resources folder (compat/base/made_record.h), PATH for NAME; an
// archive's hash is of its members (archiveHash).
inline constexpr char kMadeRecord[] = ".made";
// The hash the record keeps of an archive: of its members' names and bytes in their order, so that the
// archive need not be made to be told.
std::uint64_t archiveHash(const std::vector<ArchiveMember>& members);

// The game's tracks: (kind prefix, name).
struct TrackInfo {
  const char* prefix;  // "SB" or "CB"
  const char* name;
};
inline constexpr TrackInfo kGameTracks[] = {{"SB", "Ring"}, {"SB", "Hills"}, {"CB", "Dunes"}};

// A track's road model (3DS bytes): `segments` cross-sections of 8 vertices round the closed centre
// line of the named track (0: the track's own count), 14 faces a segment, seen from above, centred on
// its box; radius is the box's longest half-side, the page's fitting radius that keeps it as it is.
struct TrackModel {
  std::string bytes;
  float radius = 0.0f;
};
TrackModel trackModel(const std::string& name, int segments);
// The track's page file "<prefix>_<name>.properties": the road node, the music and every setting the
// race reads.
std::string trackPage(const std::string& prefix, const std::string& name, float radius);

// Every file of the resources, in a fixed order; the same seed gives the same bytes.
std::vector<GameFile> gameFiles(std::uint32_t seed = 1);
// Writes the resources below resourcesDir (a host folder, made when missing). Each file is put in its
// place whole (written beside it first), so a write cut short by a kill or a full disk leaves the file
// that was there or none, never a part of one; the parts such writes left of the game's files are taken
// away first (as a save names them; nothing else is). With onlyMissing a file already there is kept when
// the record says this version made it (even one changed since: the game then says it is damaged); one
// that holds what the record says an earlier version made is made again. A file that holds other bytes
// than those the record says were made was changed since (the player's choices saved in a page among
// them): it is the player's, kept as it is and left out of the record from then on (said once on standard
// error, but for a page of choices); so is a file the record does not name. In a tree made before the
// record was kept every file is made again but a page that keeps the player's choices. An archive is
// judged by its members. A symbolic link is never followed: a file whose name is a link (to anything, or
// to nothing) or whose folder is reached through one, resourcesDir among them, is left as it is and not
// written, so that the game refuses it when it reads it. False with a reason when a file cannot be
// written.
bool writeGameTree(const std::string& resourcesDir, bool onlyMissing, std::string& error);
// The same below an open resources folder (the caller reached it without following a link); its
// path only names it in the reasons.
bool writeGameTreeAt(int resourcesFolder, const std::string& resourcesDir, bool onlyMissing, std::string& error);

}  // namespace velodrift::resgen
