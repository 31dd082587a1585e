// A model for the tests of the 3-D models' memory: four meshes of 60,000 vertices and 20,000 faces each,
// so that three held at once would take more than the models held may (kMaxModelMemory).
#pragma once

#include <cstdint>

#include "velodrift/resgen/model3ds.h"

inline velodrift::resgen::Model3DS heavyModel() {
  velodrift::resgen::Mesh3DS large;
  large.name = "large";
  large.matrix = false;
  for (int i = 0; i < 60000; ++i)
    large.vertices.push_back({static_cast<float>(i % 300), static_cast<float>(i / 300), 0.0f});
  for (int i = 0; i + 2 < 60000; i += 3)
    large.faces.push_back(
        {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)});
  velodrift::resgen::Model3DS heavy;
  heavy.keyframer = false;
  heavy.meshes = {large, large, large, large};
  heavy.meshes[1].name = "b", heavy.meshes[2].name = "c", heavy.meshes[3].name = "d";
  return heavy;
}
