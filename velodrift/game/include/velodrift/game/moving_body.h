// The point bodies that move things in a race: the body inside every bike (position, orientation,
// speed, falling while airborne) and the particle behind every exhaust puff, which rises and fades.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {
class Chip3D;
class Group3D;
class Material3D;
}  // namespace velodrift::engine

namespace velodrift::game {

// The point body of a vehicle: position, orientation and speed, written into its node's transform.
class MovingBody {
 public:
  MovingBody() = default;
  // Takes the node (not owned), the speed and the matrix; airborne, so that the ground step settles it.
  void place(velodrift::engine::Group3D* target, float newSpeed, const velodrift::engine::Matrix4& placed);
  // Moves along the forward vector (slower uphill, faster downhill) and falls while airborne.
  void integrate(float dt);
  // The translation becomes the position; a yaw rate turns the orientation about the vertical axis by
  // yawRate x dt; the node takes the matrix.
  void applyTransform(float dt);
  void setYawRate(float rate) { yawRate = rate; }
  // A new take-off falls from rest.
  void resetFall() { fallSpeed = 0.0f; }

  BYTE wasAirborne = 0;
  velodrift::engine::Group3D* node = nullptr;
  float speed = 0.0f;
  float fallSpeed = 0.0f;
  float gravity = 9.8f;
  BYTE airborne = 0;
  float yawRate = 0.0f;
  velodrift::engine::Vector3 forward;
  velodrift::engine::Vector3 position;
  velodrift::engine::Vector3 previousPosition;
  velodrift::engine::Matrix4 matrix;
};

// A point thrown along its matrix's forward vector, pulled by gravity.
class Particle {
 public:
  Particle() = default;
  virtual ~Particle() = default;
  void launch(velodrift::engine::Group3D* target, float newSpeed, const velodrift::engine::Matrix4& placed);
  void move(float dt);

  velodrift::engine::Group3D* node = nullptr;
  float speed = 0.0f;
  float fallSpeed = 0.0f;
  float gravity = 9.8f;
  velodrift::engine::Vector3 position;
  velodrift::engine::Vector3 previousPosition;
  velodrift::engine::Matrix4 matrix;
};

// One exhaust puff: a camera-facing chip that drifts forward, rises ever faster and fades out within
// its lifetime.
class FumeParticle : public Particle {
 public:
  static constexpr float kLifetime = 0.4f;

  // The chip (owned by its scene) starts hidden.
  explicit FumeParticle(velodrift::engine::Chip3D* chipNode);
  // Shown at the matrix, moving at 0.3 of the vehicle's speed, rising.
  void emit(float vehicleSpeed, const velodrift::engine::Matrix4& placed);
  // Ages, moves and fades a shown puff; it dies at the end of its lifetime.
  void update(float dt);
  void kill();
  bool shown() const;

  velodrift::engine::Chip3D* chip;
  float age = 0.0f;
  velodrift::engine::Material3D* material;
};

}  // namespace velodrift::game
