// The body of writeGameTreeAt, for any files (the library's own tests give it a small tree).
#pragma once

#include <string>
#include <vector>

#include "velodrift/resgen/game_tree.h"

namespace velodrift::resgen {

// writeGameTreeAt with `files` in place of the game's own.
bool writeFilesAt(int resourcesFolder, const std::string& resourcesDir, const std::vector<GameFile>& files,
                  bool onlyMissing, std::string& error);

}  // namespace velodrift::resgen
