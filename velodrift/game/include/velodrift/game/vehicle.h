// A motorbike with its rider in a race (the player's, prefix "my", or a rival's, "rival%d"): its node
// and shadow in the main scene, its meshes and materials, its place on the track, and the body that
// carries its position, orientation and speed. The race set-up makes, places and measures it; the
// race loop reads it and drives it through the controls and the per-frame step.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/vector.h"
#include "velodrift/game/moving_body.h"

namespace velodrift::engine {
class Chip3D;
class CollisionGrid;
class Group3D;
class Material3D;
class Mesh;
class Texture;
}  // namespace velodrift::engine

namespace velodrift::game {
class GameCanvas;

class Vehicle {
 public:
  static constexpr int kPoseCount = 6;
  static constexpr int kFumePerSide = 4;

  // Loads the bike of the race's kind from the folder with its far model (or clones `model`, a
  // rival's way of sharing the player's), adds it to the main scene as "<prefix>vehicle", binds its
  // meshes and materials with the painting "<paintingName>.jpg", shows the standing rider and adds its
  // shadow "<prefix>vehicleShadow".
  Vehicle(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR prefix, GameCanvas* canvas, int isPlayer,
          velodrift::engine::Group3D* model);
  ~Vehicle();
  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;

  // The per-frame step: drag, motion, following the track, self-driving, ground, tilt and road
  // edges, the rider's pose, the wheels and the fume.
  void update(float dt);
  // How the steering moves: lowered toward -1.15 (the player's down key), raised toward 1.15 (the up
  // key), or released back toward straight ahead (neither key, or both).
  enum class Steer { Lower, Raise, Release };
  // The controls: the steering moves by the canvas's sensitivity times dt.
  void steer(Steer input, float dt);
  void accelerate(float dt);
  void brake(float dt);
  // The steering logic of a self-driving vehicle: turns toward the next segment's centre, brakes in
  // bends and speeds up on the straights.
  void autoDrive(float dt);

  // On segment s at the lateral offset, facing the way the track runs, with that speed.
  void placeOnTrack(float newSpeed, int s, float offset);
  // Sizes from the body mesh, wheel centres and diameter, and the body meshes raised by bodyOffset.
  void measure();
  // Shows rider pose i alone (when that mesh exists).
  void setPose(int i);
  // Frees the fume particles (their chips belong to the scene).
  void releaseFume();
  // Shows or hides the bike with its shadow.
  void setShown(bool shown);

  int isPlayer;
  MovingBody body;
  float modelScale = 3.0f;
  int pose = 3;
  float bodyOffset = 0.0f;
  float hitTimer = 0.0f;
  float heightAboveGround = 0.0f;
  velodrift::engine::Group3D* node = nullptr;   // in the main scene
  velodrift::engine::Chip3D* shadow = nullptr;  // in the main scene
  velodrift::engine::Mesh* bodyMesh = nullptr;
  velodrift::engine::Mesh* poses[kPoseCount] = {};
  velodrift::engine::Mesh* frontWheel = nullptr;
  velodrift::engine::Mesh* rearWheel = nullptr;
  velodrift::engine::Material3D* bodyMaterial = nullptr;
  velodrift::engine::Material3D* riderMaterial = nullptr;
  velodrift::engine::Material3D* wheelMaterial = nullptr;
  velodrift::engine::Texture* wheelTextures[2] = {};
  velodrift::engine::Texture* wheelMasks[2] = {};
  velodrift::engine::Vector3 frontWheelCentre;
  velodrift::engine::Vector3 rearWheelCentre;
  float wheelDiameter = 0.0f;
  float wheelAngle = 0.0f;
  float width = 0.0f;
  float length = 0.0f;
  float height = 0.0f;
  float fumeTimer = 0.0f;
  float fumeInterval = 0.4f * 0.25f;
  FumeParticle* fume[2][kFumePerSide] = {};  // owned
  float steering = 0.0f;
  BYTE selfDriving = 0;
  BYTE offRoad = 0;
  int segment = 0;
  velodrift::engine::Vector3 forward;
  velodrift::engine::Vector3 trackDirection;
  velodrift::engine::Vector3 centre;
  velodrift::engine::Vector3 previousCentre;
  velodrift::engine::Vector3 nextCentre;
  GameCanvas* canvas;
  int segmentCount = 0;
  const velodrift::engine::Vector3* segmentCentres = nullptr;

 private:
  void bindModel(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR nodeName);
  void createFume(LPCWSTR folder, LPCWSTR prefix);
  void followTrack();
  // Road edges, ground height and tilt, the shadow and the lean poses.
  void applyDynamics(velodrift::engine::CollisionGrid* grid);
  void spinWheels(float dt);
  void wheelMatrix(const velodrift::engine::Vector3& wheelCentre, velodrift::engine::Matrix4& out) const;
  void emitFume(float dt);
  // Turns the orientation by the rotation q (in world space), keeping the translation.
  void turnBy(const velodrift::engine::Quaternion& q);
};

}  // namespace velodrift::game
