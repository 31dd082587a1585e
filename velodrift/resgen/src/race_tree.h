// The race's share of the game's resources, added to the file list by gameFiles.
#pragma once

#include <vector>

#include "velodrift/resgen/drawing.h"
#include "velodrift/resgen/game_tree.h"

namespace velodrift::resgen {

// The tracks (road models, pages, pictures, music), the start lights, billboards and advertisements,
// and the race page with its pictures and whistles.
void addRaceFiles(std::vector<GameFile>& files, Random& random);

}  // namespace velodrift::resgen
