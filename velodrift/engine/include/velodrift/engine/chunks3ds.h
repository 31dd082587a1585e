// The chunk ids of 3DS model files: those the loader reads and those a writer puts around them.
#pragma once

#include <cstdint>

namespace velodrift::engine::chunk3ds {

enum Id : std::uint16_t {
  kMain = 0x4D4D,
  kVersion = 0x0002,
  kEditor = 0x3D3D,
  kMeshVersion = 0x3D3E,
  kObject = 0x4000,
  kTriangleMesh = 0x4100,
  kVertexList = 0x4110,
  kFaceList = 0x4120,
  kFaceMaterial = 0x4130,
  kTexCoords = 0x4140,
  kMeshMatrix = 0x4160,
  kMaterial = 0xAFFF,
  kMaterialName = 0xA000,
  kDiffuse = 0xA020,
  kShininess = 0xA040,
  kShininessStrength = 0xA041,
  kTransparency = 0xA050,
  kSelfIllumination = 0xA080,
  kTwoSided = 0xA081,
  kWireframe = 0xA085,
  kShading = 0xA100,
  kTextureMap = 0xA200,
  kOpacityMap = 0xA210,
  kReflectionMap = 0xA220,
  kMapFile = 0xA300,
  kKeyframer = 0xB000,
  kObjectNode = 0xB002,
  kFrames = 0xB008,
  kNodeHeader = 0xB010,
  kPivot = 0xB013,
  kColourFloat = 0x0010,
  kColourBytes = 0x0011,
  kPercentInt = 0x0030,
  kPercentFloat = 0x0031,
};

}  // namespace velodrift::engine::chunk3ds
