// A race's bike: its model (loaded with its far model, or cloned from the player's), meshes and
// materials, shadow, place on the grid, sizes, rider poses, the controls, and the body that carries it.
#include "velodrift/game/vehicle.h"

#include <algorithm>
#include <cmath>

#include "compat/base/wtext.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"

using namespace velodrift::engine;

namespace velodrift::game {

// --- Vehicle ---

namespace {

// The position in this list is the pose number setPose takes and the slot in poses. The frame step
// uses 3 at a standstill, 0 when riding, 1 and 2 for leans past 0.2 either way, and 4 and 5 off
// the ground, so a reordering must change those numbers too.
constexpr LPCWSTR kPoseNames[Vehicle::kPoseCount] = {u"racer",     u"racer_l",   u"racer_r",
                                                     u"racer_std", u"racer_air", u"racer_airh"};

}  // namespace

// Copies the canvas's segment count and centre pointer, so the track has to be built first.
// Without a model to clone, it loads the near and far models itself.
Vehicle::Vehicle(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR prefix, GameCanvas* owner, int player, Group3D* model)
    : isPlayer(player), canvas(owner) {
  segmentCount = canvas->segmentCount;
  segmentCentres = canvas->segmentCentres;
  const bool cross = canvas->frame && canvas->frame->vehicleKind == 1;
  TextureCache* cache = canvas->getTextures();
  Group3D* made = nullptr;
  Group3D* far = nullptr;
  if (model) {
    // Materials are copied along with the meshes because bindModel writes this bike's painting
    // into them.
    made = model->cloneWithinBound(Group3D::kCopyMeshes | Group3D::kCopyMaterials | Group3D::kCopyLevels);
    if (!made)
      refuseForModelMemory((std::u16string(folder) + (cross ? u"\\crossbike.3DS" : u"\\Superbike.3ds")).c_str(), 0,
                           u"with another bike");
  } else {
    made = Loader3DS().load(folder, cross ? u"crossbike.3DS" : u"Superbike.3ds", modelScale, cache);
    far =
        made ? Loader3DS().load(folder, cross ? u"CrossbikeLOD.3ds" : u"SuperbikeLOD.3ds", modelScale, cache) : nullptr;
    if (far) {
      Group3D* levels[1] = {far};
      made->setLevels(levels, 1, 90.0f);
    }
  }
  if (!made) made = new Group3D();  // the loader has said why; the race goes on without a bike to see
  const std::u16string nodeName = orv::base::wstrPrintf(u"%svehicle", prefix);
  // The group joins the scene before bindModel runs, since bindModel finds it there by this name.
  canvas->mainScene->addNode(nodeName.c_str(), made);
  bindModel(folder, paintingName, nodeName.c_str());
  createFume(folder, prefix);
  if (far) {
    // The far model's meshes, and the materials that went with them, belong to the bike's levels now.
    far->meshes->clear();
    // Counting down keeps the indices still to visit valid after a removal. Materials now found in
    // the bike's own list are taken out so that deleting the far group leaves them alone.
    for (int i = far->materialCount() - 1; i >= 0; --i) {
      Material3D* m = far->materialAt(i);
      for (int k = 0; k < made->materialCount(); ++k)
        if (made->materialAt(k) == m) {
          far->materials->removeAt(i);
          break;
        }
    }
    delete far;
  }
}

Vehicle::~Vehicle() { releaseFume(); }

// Finds the parts by name and dresses them. A part the model lacks stays null, which is why later
// code tests each mesh and material before use.
void Vehicle::bindModel(LPCWSTR folder, LPCWSTR paintingName, LPCWSTR nodeName) {
  const bool cross = canvas->frame && canvas->frame->vehicleKind == 1;
  TextureCache* cache = canvas->getTextures();
  modelScale = 3.0f;
  node = canvas->mainScene->findGroup(nodeName);
  node->cullingPolicy = 1;
  node->setMeshNearClip(1.0f);
  bodyMesh = node->findMesh(u"body");
  for (int i = 0; i < kPoseCount; ++i) poses[i] = node->findMesh(kPoseNames[i]);
  frontWheel = node->findMesh(u"fwheel");
  rearWheel = node->findMesh(u"rwheel");
  bodyMaterial = node->findMaterial(u"body");
  riderMaterial = node->findMaterial(u"racer");
  wheelMaterial = node->findMaterial(u"wheel");
  Texture* paint = cache->get(folder, orv::base::wstrPrintf(u"%s.jpg", paintingName).c_str(), true, false);
  if (riderMaterial) {
    riderMaterial->texture = paint;
    riderMaterial->shadingMode = 2;
    riderMaterial->reflectivity = 100;
  }
  if (bodyMaterial) {
    bodyMaterial->texture = paint;
    bodyMaterial->shadingMode = 2;
    bodyMaterial->reflectivity = 200;
  }
  // Picture 0 is for slow wheels and 1 for fast ones: update switches at a quarter of topSpeed, so
  // with a top speed of 200, 40 gives index 0 and 50 gives 1. Only cross bikes have masks.
  for (int i = 0; i < 2; ++i) {
    wheelTextures[i] = cache->get(
        folder, orv::base::wstrPrintf(cross ? u"crossbike_whl%d.jpg" : u"superbike_whl%d.jpg", i).c_str(), true, false);
    wheelMasks[i] =
        cross ? cache->get(folder, orv::base::wstrPrintf(u"crossbike_whl%dalf.jpg", i).c_str(), true, false) : nullptr;
  }
  if (wheelMaterial) {
    wheelMaterial->shadingMode = 1;
    wheelMaterial->texture = wheelTextures[0];
    wheelMaterial->opacityMap = wheelMasks[0];
    wheelMaterial->flat = true;
  }
  // The far meshes share the near model's materials, so the painting and the changing wheel
  // picture show at both distances.
  if (node->levelCount > 0) {
    const struct {
      LPCWSTR mesh;
      Material3D* material;
    } kLevelMaterials[] = {
        {u"body", bodyMaterial}, {u"racer", riderMaterial}, {u"fwheel", wheelMaterial}, {u"rwheel", wheelMaterial}};
    for (const auto& m : kLevelMaterials)
      if (Mesh* mesh = node->findLevelMesh(0, m.mesh); mesh && m.material) mesh->material = m.material;
  }
  setPose(3);
  shadow = new Chip3D(modelScale * 0.015f, 25.0f, 100.0f, 1, nullptr,
                      cache->get(folder, u"common\\shadow.jpg", true, false));
  if (Material3D* m = shadow->getMaterial()) m->colour = 0;
  canvas->mainScene->addNode(orv::base::wstrPrintf(u"%sShadow", nodeName).c_str(), shadow);
}

// Fills a fixed pool, one chip per slot, each with one of three masks at random. emitFume reuses
// the first chip not shown and emits nothing on a side whose chips are all in use.
void Vehicle::createFume(LPCWSTR folder, LPCWSTR prefix) {
  TextureCache* cache = canvas->getTextures();
  for (auto& side : fume)
    for (int k = kFumePerSide - 1; k >= 0; --k) {
      const int which = randomInt(0, 100) % 3;
      Texture* mask = cache->get(folder, orv::base::wstrPrintf(u"common/fumealf%d.jpg", which).c_str(), true, false);
      Chip3D* chip = new Chip3D(1.0f, 1.0f, 1.0f, 2, nullptr, mask);
      if (Material3D* m = chip->getMaterial()) {
        m->colour = canvas->fumeColour;
        m->shadingMode = 4;
      }
      chip->setBillboard(2);
      canvas->mainScene->addNode(orv::base::wstrPrintf(u"%sFume%d", prefix, k).c_str(), chip);
      side[k] = new FumeParticle(chip);
    }
}

// Nulling the slots makes a second call harmless, and the frame step skips empty ones.
void Vehicle::releaseFume() {
  for (auto& side : fume)
    for (FumeParticle*& p : side) {
      delete p;
      p = nullptr;
    }
}

// Held input moves steering by sensitivity times dt, up to 1.15 either way. Released, it fades:
// 0.5 becomes 0.45 after 0.02 s, and values under 0.005 snap to zero.
void Vehicle::steer(Steer input, float dt) {
  const float k = canvas->sensitivity;
  if (input == Steer::Lower) steering = std::max(steering - k * dt, -1.15f);
  else if (input == Steer::Raise) steering = std::min(steering + k * dt, 1.15f);
  else steering = std::fabs(steering) < 0.005f ? 0.0f : steering * std::max(0.0f, 1.0f - 5.0f * dt);
  // A self-driven bike is turned by autoDrive, so its steering only feeds the lean. Its yaw rate
  // is left alone until hitTimer runs out.
  if (!selfDriving) body.yawRate = steering;
  else if (hitTimer == 0.0f) body.yawRate = 0.0f;
}

void Vehicle::accelerate(float dt) { body.speed = std::min(body.speed + 60.0f * dt, topSpeed); }

void Vehicle::brake(float dt) {
  body.speed = body.speed > 0.0f ? body.speed - 40.0f * dt : body.speed - 60.0f * dt;
  body.speed = std::max(body.speed, 0.0f);
}

// Steers towards nextCentre, which update must have refreshed beforehand. Heights are dropped, so
// the bike turns on the level only.
void Vehicle::autoDrive(float dt) {
  Vector3 h = body.forward, t;
  t.subtract(nextCentre, body.position);
  h.y = t.y = 0.0f;
  Quaternion q;
  q.fromTo(h, t);
  if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f) q.setIdentity();  // facing right away: no turn
  Quaternion part;
  // Takes only part of the turn each frame, 6% at a dt of 0.02, and never more than the whole.
  part.slerp(q, std::min(3.0f * dt, 1.0f));
  turnBy(part);
  const float c = part.y;  // the sine of half the turn about the vertical axis
  // The limits apply to this frame's share of the turn: 0.025 is about 2.9 degrees. Between 0.01
  // and 0.025 the bike coasts.
  if (std::fabs(c) > 0.025f) {
    brake(dt);
  } else if (std::fabs(c) < 0.01f) {
    // Now and then on the straights: the rivals do not all run at top speed.
    const int k = static_cast<int>(std::fabs(c) * 100000.0f) % 100;
    // The digits of c act as the dice: 0.00425 gives 25 and accelerates, 0.0046 gives about 60 and
    // does not.
    if (k < 50) accelerate(dt);
  }
  steer(c > 0.002f ? Steer::Raise : (c < -0.002f ? Steer::Lower : Steer::Release), dt * 0.1f);
}

// Turns the bike on the spot: the position is saved first and put back after the rotation is
// replaced.
void Vehicle::turnBy(const Quaternion& q) {
  Matrix4 turn, rotation;
  turn.fromQuaternion(q);
  rotation.copyRotation(body.matrix);
  Vector3 at;
  body.matrix.getTranslation(at);
  body.matrix.multiplyInto(turn, rotation);
  body.matrix.setTranslation(at);
}

// Sets the bike beside a segment's centre, facing the next one. An offset of 3 puts it 3 to the
// side and 6 ahead, -3 puts it on the other side and 6 back, which staggers the grid.
void Vehicle::placeOnTrack(float newSpeed, int s, float offset) {
  segment = s;
  Vector3 d;
  canvas->segmentDirection(s, d);
  d.normalize();
  Vector3 ahead;
  body.matrix.transformVector(Vector3(0.0f, 0.0f, 1.0f), ahead);
  ahead.y = 0.0f;
  Quaternion q;
  q.fromTo(ahead, d);
  Matrix4 turn, placed, rotation;
  turn.fromQuaternion(q);
  rotation.copyRotation(body.matrix);
  placed.multiplyInto(turn, rotation);
  Vector3 side, at = segmentCentres ? segmentCentres[s] : Vector3();
  side.cross(Vector3(0.0f, 1.0f, 0.0f), d);
  side.normalize();
  side.scale(offset);
  at.add(side);
  Vector3 along = d;
  along.scale(2.0f * offset);
  at.add(along);
  placed.setTranslation(at);
  body.place(node, newSpeed, placed);
  // A step of no time finds the ground, neighbouring centres and shadow without losing speed to
  // drag.
  update(0.0f);
}

// Call once per bike, after bindModel: each call raises the meshes again.
void Vehicle::measure() {
  const bool cross = canvas->frame && canvas->frame->vehicleKind == 1;
  if (bodyMesh) {
    Vector3 lo, hi;
    bodyMesh->getBounds(lo, hi);
    width = hi.x - lo.x;
    height = hi.y - lo.y;
    length = hi.z - lo.z;
  }
  auto centreOf = [](Mesh* mesh, Vector3& out, float* diameter) {
    if (!mesh) return;
    Vector3 lo, hi;
    mesh->getBounds(lo, hi);
    out.sum(lo, hi);
    out.scale(0.5f);
    if (diameter) *diameter = hi.y - lo.y;
  };
  // The front wheel's height serves as the diameter for spinning both wheels.
  centreOf(frontWheel, frontWheelCentre, &wheelDiameter);
  centreOf(rearWheel, rearWheelCentre, nullptr);
  bodyOffset = height * (cross ? 0.55f : 0.5f);
  // Element 7 is the vertical shift. wheelMatrix rebuilds the wheels' matrices every drawn frame
  // and so adds bodyOffset again itself.
  auto raise = [&](Mesh* mesh) { mesh->ownMatrix.m[7] += bodyOffset; };
  for (int i = 0; i < node->meshCount(); ++i) raise(node->meshAt(i));
  // The far meshes rise by the same amount, so the bike does not jump when the level changes.
  if (PtrVector* level = node->levelList(0))
    for (int i = 0; i < level->count(); ++i) raise(static_cast<Mesh*>(level->at(i)));
}

// An unknown number or a missing mesh keeps the present pose, so the rider does not vanish.
void Vehicle::setPose(int i) {
  if (i < 0 || i >= kPoseCount || !poses[i]) return;
  for (Mesh* p : poses)
    if (p) p->visible = 0;
  poses[i]->visible = 1;
  pose = i;
}

// The shadow is a scene node of its own and would stay behind if only the bike were hidden.
void Vehicle::setShown(bool shown) {
  if (node) node->visible = shown ? 1 : 0;
  if (shadow) shadow->visible = shown ? 1 : 0;
}

}  // namespace velodrift::game
