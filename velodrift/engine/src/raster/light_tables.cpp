// Building the diffuse and specular light tables from a scene's lights.
#include "velodrift/engine/light_tables.h"

#include <algorithm>
#include <cmath>

#include "velodrift/engine/scene3d.h"

namespace velodrift::engine {

namespace {

int channelOf(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

std::uint32_t packClamped(const int sum[3]) {
  std::uint32_t out = 0;
  // Clamping waits until the lights are all summed, so their order does not alter the result.
  for (int k = 0; k < 3; ++k) out |= static_cast<std::uint32_t>(std::clamp(sum[k], 0, 255)) << (16 - 8 * k);
  return out;
}

}  // namespace

LightTables::LightTables() : diffuse_(kEntries, 0), specular_(kEntries, 0) {}

// Each entry holds the light falling on one normal. Column 48, row 32 gives x 0.5, y 0 and z 1 -
// 0.5 = 0.5, which normalise to about (0.71, 0, 0.71); entries 32 or more steps from the centre
// get z 0.
void LightTables::build(const PtrVector& lights, std::uint32_t ambient) {
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      const float x = static_cast<float>(column - 32) / 32.0f;
      const float y = static_cast<float>(row - 32) / 32.0f;
      Vector3 normal(x, y, std::max(0.0f, 1.0f - std::sqrt(x * x + y * y)));
      normal.normalize();
      int diffuseSum[3], specularSum[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) diffuseSum[k] = channelOf(ambient, 16 - 8 * k);
      for (int i = 0; i < lights.count(); ++i) {
        const Light* light = static_cast<const Light*>(lights.at(i));
        Vector3 direction = light->direction;
        direction.normalize();
        int f = static_cast<int>(direction.dot(normal) * 255.0f);
        // A light behind the surface adds nothing, and pow is not handed a negative base.
        if (f < 1) f = 0;
        // Shininess 4096 gives exponent 1 and 1024 gives 4; the floor of 0.01 stops the exponent
        // at 100 and keeps the division away from zero.
        const double exponent = 1.0 / std::max(light->shininess / 4096.0, 0.01);
        const double s = std::pow(f / 255.0, exponent) * (light->specularIntensity / 255.0);
        for (int k = 0; k < 3; ++k) {
          const int shift = 16 - 8 * k;
          diffuseSum[k] += (channelOf(light->diffuse, shift) * f) >> 8;
          specularSum[k] += static_cast<int>(channelOf(light->specular, shift) * s);
        }
      }
      diffuse_[row * kSide + column] = packClamped(diffuseSum);
      specular_[row * kSide + column] = packClamped(specularSum);
    }
  }
}

}  // namespace velodrift::engine
