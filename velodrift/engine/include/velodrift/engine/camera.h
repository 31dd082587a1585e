// The camera of a 3-D scene.
//
// It holds the viewer's position, the point looked at and the up direction and turns them into the view matrix
// (world to view space) on demand, and it keeps the projection numbers of the vertex transform: a point (x, y, z) in
// view space is drawn at centre + (x, -y) * projectionScale / z. For a race the game attaches it to a moving node in
// one of seven follow modes and calls update once per frame; the camera then eases after the node.
#pragma once

#include <cstdint>

#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Camera {
 public:
  // The defaults (position 0, 0, -10 looking at the origin with y up; distance 10, blend 0, stiffness 0.05, no
  // target), then setFieldOfView.
  Camera(int followMode, float fieldOfViewDegrees);

  // Stores the full angle in degrees and derives its half-angle tangent and the projection scale.
  void setFieldOfView(float degrees);
  // Stores the size, its centre (halves, rounded down) and shorter side, and derives the projection scale.
  void setViewport(unsigned width, unsigned height);

  void setPosition(float x, float y, float z);
  void setPositionV(const Vector3& p);
  void setLookAt(float x, float y, float z);
  void setLookAtV(const Vector3& p);
  void setUp(const Vector3& u);

  // Rebuilds the view matrix when position, look-at point or up changed since the last build.
  Camera& updateView();

  // Follows the node whose transform is `targetTransform` (not owned; it must outlive its use here). The offset
  // direction is normalised in the caller's vector and a copy kept. Mode 0 places the camera behind the node at
  // once.
  void setFollow(int mode, const Matrix4* targetTransform, float distance, float blend, Vector3& offsetDirection);
  // position = target transform applied to -distance * offset; up = 0, 1, 0. Nothing happens without a target.
  void placeBehindTarget();
  // One step of the follow mode for a frame of dt seconds; nothing happens without a target or in an unknown mode.
  void update(float dt);

  Matrix4 view;            // valid after updateView
  std::uint8_t dirty = 1;  // position, look-at point or up changed since the view was built
  unsigned viewportWidth = 0;
  unsigned viewportHeight = 0;
  int centerX = 0;
  int centerY = 0;
  unsigned shorterSide = 0;
  Vector3 position{0.0f, 0.0f, -10.0f};
  Vector3 lookAt{0.0f, 0.0f, 0.0f};
  Vector3 up{0.0f, 1.0f, 0.0f};
  float fieldOfView = 0.0f;      // degrees, the full angle
  float tanHalfFov = 0.0f;       // tangent of half the field of view
  float projectionScale = 0.0f;  // pixels: shorter side / tanHalfFov
  int followMode = 0;            // 0..6
  float distance = 10.0f;
  float blend = 0.0f;  // percent of lag: the camera moves 1 - blend/100 of the way each frame
  Vector3 offset;      // unit length once set
  const Matrix4* target = nullptr;
  float stiffness = 0.05f;

 private:
  void updateProjectionScale();
  // Where modes 1 to 3 want the camera: at `distance` from the node in the direction of the offset point.
  void followPosition(const Vector3& nodePosition, Vector3& out) const;
  void updateRigid(const Vector3& nodePosition);
};

}  // namespace velodrift::engine
