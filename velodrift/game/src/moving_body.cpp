// The point bodies of a race: a bike's body with its slope and fall, and the exhaust puffs.
#include "velodrift/game/moving_body.h"

#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"

using namespace velodrift::engine;

namespace velodrift::game {

// --- MovingBody ---

void MovingBody::place(Group3D* target, float newSpeed, const Matrix4& placed) {
  // The body starts as airborne with wasAirborne at 0, so the first integrate begins a new fall
  // through resetFall. previousPosition equals position, so no movement is seen between them at
  // the start.
  gravity = 9.8f;
  node = target;
  fallSpeed = 0.0f;
  yawRate = 0.0f;
  wasAirborne = 0;
  speed = newSpeed;
  airborne = 1;
  matrix.copy(placed);
  matrix.getTranslation(position);
  previousPosition = position;
}

void MovingBody::integrate(float dt) {
  // The forward vector of the previous step: uphill slows, downhill speeds up.
  const float slope = 1.0f - forward.y * 0.5f;
  const float step = speed * slope * dt;
  matrix.transformVector(Vector3(0.0f, 0.0f, 1.0f), forward);
  Vector3 move = forward;
  move.scale(step);
  position.add(move);
  if (airborne) {
    if (!wasAirborne) resetFall();
    // The fall speed grows before it is used, so a fall moves the body from its very first step.
    fallSpeed += gravity * dt;
    position.y -= fallSpeed * dt;
  }
  wasAirborne = airborne;
}

void MovingBody::applyTransform(float dt) {
  // integrate changes only position; this carries it into the matrix and on to the node, so it has
  // to run afterwards.
  matrix.setTranslation(position);
  if (yawRate != 0.0f) {
    Matrix4 turn;
    turn.rotationY(yawRate * dt);
    matrix.multiply(turn);
  }
  if (node) node->setTransform(matrix);
}

// --- Particle ---

void Particle::launch(Group3D* target, float newSpeed, const Matrix4& placed) {
  node = target;
  fallSpeed = 0.0f;
  speed = newSpeed;
  gravity = 9.8f;
  matrix.copy(placed);
  matrix.getTranslation(position);
  previousPosition = position;
}

void Particle::move(float dt) {
  Vector3 d;
  matrix.transformVector(Vector3(0.0f, 0.0f, speed * dt), d);
  fallSpeed += gravity * dt;
  d.y -= fallSpeed * dt;
  position.add(d);
  matrix.setTranslation(position);
  if (node) node->setTransform(matrix);
}

// --- FumeParticle ---

FumeParticle::FumeParticle(Chip3D* chipNode) : chip(chipNode), material(chipNode ? chipNode->getMaterial() : nullptr) {
  if (chip) chip->visible = 0;
}

bool FumeParticle::shown() const { return chip && chip->visible; }

void FumeParticle::emit(float vehicleSpeed, const Matrix4& placed) {
  if (chip) chip->visible = 1;
  launch(chip, vehicleSpeed * 0.3f, placed);
  // Must come after launch, which sets the gravity to 9.8.
  gravity = -2.5f;  // a negative pull: the puff rises ever faster
  age = 0.0f;
}

void FumeParticle::update(float dt) {
  if (!shown()) return;
  age += dt;
  if (age >= kLifetime) {
    kill();
    return;
  }
  move(dt);
  // Rises evenly with age: 100 at half of kLifetime and just under 200 at the end, when kill hides
  // the puff for the next emit.
  if (material) material->transparency = static_cast<int>(200.0f / kLifetime * age);
}

void FumeParticle::kill() {
  age = 0.0f;
  if (chip) chip->visible = 0;
  speed = 0.0f;
}

}  // namespace velodrift::game
