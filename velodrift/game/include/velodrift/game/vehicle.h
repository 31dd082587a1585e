// A motorbike with its rider in a race (the player's, prefix "my", or a rival's, "rival%d"): its node
// and shadow in the main scene, its meshes and materials, its place on the track, and the body that
// carries its position, orientation and speed. The race set-up makes, places and measures it; the
// race loop reads it and drives it through the controls and the per-frame step.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/vector.h"

class Chip3D;
class GameCanvas;
class Group3D;
class Material3D;
class Mesh;
class Texture;

// The point body of a vehicle: position, orientation and speed, written into its node's transform.
class MovingBody {
 public:
  MovingBody() = default;
  // Takes the node (not owned), the speed and the matrix; airborne, so that the ground step settles it.
  void place(Group3D* target, float newSpeed, const Matrix4& placed);
  // The translation becomes the position; a yaw rate turns the orientation about the vertical axis by
  // yawRate x dt; the node takes the matrix.
  void applyTransform(float dt);

  BYTE wasAirborne = 0;
  Group3D* node = nullptr;
  float speed = 0.0f;
  float fallSpeed = 0.0f;
  float gravity = 9.8f;
  BYTE airborne = 0;
  float yawRate = 0.0f;
  Vector3 forward;
  Vector3 position;
  Vector3 previousPosition;
  Matrix4 matrix;
};

class Vehicle {
 public:
  static constexpr int kPoseCount = 6;

  // Loads the bike of the race's kind from the folder with its far model (or clones `model`, a
  // rival's way of sharing the player's), adds it to the main scene as "<prefix>vehicle", binds its
  // meshes and materials with the painting "<paintingName>.jpg", shows the standing rider and adds its
  // shadow "<prefix>vehicleShadow".
  Vehicle(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR prefix, GameCanvas* canvas, int isPlayer, Group3D* model);
  ~Vehicle();
  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;

  // The per-frame step. The hit timer runs down and the body's transform goes to the node; the
  // motion along the track (drag, gravity, ground, road edges, poses, wheels, fume) is the bike
  // dynamics' part and comes in here.
  void update(float dt);
  // The controls: input 0 steers one way, 1 the other, 2 lets the steering return.
  void steer(int input, float dt);
  void accelerate(float dt);
  void brake(float dt);

  // On segment s at the lateral offset, facing the way the track runs, with that speed.
  void placeOnTrack(float newSpeed, int s, float offset);
  // Sizes from the body mesh, wheel centres and diameter, and the body meshes raised by bodyOffset.
  void measure();
  // Shows rider pose i alone (when that mesh exists).
  void setPose(int i);
  // Frees the fume particles (none yet: the exhaust comes with the bike dynamics).
  void releaseFume() {}
  // Shows or hides the bike with its shadow.
  void setShown(bool shown);

  int isPlayer;
  MovingBody body;
  float modelScale = 3.0f;
  int pose = 3;
  float bodyOffset = 0.0f;
  float hitTimer = 0.0f;
  float heightAboveGround = 0.0f;
  Group3D* node = nullptr;   // in the main scene
  Chip3D* shadow = nullptr;  // in the main scene
  Mesh* bodyMesh = nullptr;
  Mesh* poses[kPoseCount] = {};
  Mesh* frontWheel = nullptr;
  Mesh* rearWheel = nullptr;
  Material3D* bodyMaterial = nullptr;
  Material3D* riderMaterial = nullptr;
  Material3D* wheelMaterial = nullptr;
  Texture* wheelTextures[2] = {};
  Texture* wheelMasks[2] = {};
  Vector3 frontWheelCentre;
  Vector3 rearWheelCentre;
  float wheelDiameter = 0.0f;
  float wheelAngle = 0.0f;
  float width = 0.0f;
  float length = 0.0f;
  float height = 0.0f;
  float fumeTimer = 0.0f;
  float fumeInterval = 0.4f * 0.25f;
  float steering = 0.0f;
  BYTE selfDriving = 0;
  BYTE offRoad = 0;
  int segment = 0;
  Vector3 forward;
  Vector3 trackDirection;
  Vector3 centre;
  Vector3 previousCentre;
  Vector3 nextCentre;
  GameCanvas* canvas;
  int segmentCount = 0;
  const Vector3* segmentCentres = nullptr;

 private:
  void bindModel(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR nodeName);
};
