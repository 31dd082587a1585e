// The race's share of the game's resources, added to the file list by gameFiles.
#pragma once

#include <vector>

#include "drawing.h"
#include "vdgen/game_tree.h"

namespace vdgen {

// The tracks (road models, pages, pictures, music), the start lights, billboards and advertisements,
// and the race page with its pictures and whistles.
void addRaceFiles(std::vector<GameFile>& files, Random& random);

}  // namespace vdgen
