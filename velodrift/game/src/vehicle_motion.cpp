// A bike's per-frame step: drag, motion along the track, ground height and tilt from the collision
// grid, the road's edges, the rider's poses, spinning wheels and exhaust fume.
#include <algorithm>
#include <cmath>

#include "velodrift/engine/collision.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/vehicle.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// The rotation taking direction a onto b as a matrix (identity for opposite directions).
void rotationFromTo(const Vector3& a, const Vector3& b, Matrix4& out) {
  Quaternion q;
  q.fromTo(a, b);
  out.fromQuaternion(q);
}

}  // namespace

void Vehicle::update(float dt) {
  // 1. Drag.
  const float drag = 1.0f - 0.15f * dt;
  body.speed = drag > 0.0f ? body.speed * drag : 0.0f;
  // 2-4. Motion, and the segment the bike is on with its neighbours' centres.
  body.integrate(dt);
  followTrack();
  if (segmentCentres && segmentCount > 0) {
    centre = segmentCentres[segment];
    nextCentre = segmentCentres[(segment + 1) % segmentCount];
    previousCentre = segmentCentres[(segment + segmentCount - 1) % segmentCount];
  }
  // 5-7.
  if (selfDriving && canvas->raceRunning) autoDrive(dt);
  applyDynamics(canvas->collisionGrid);
  body.applyTransform(dt);
  // 8. The rider sits down when moving and stands when stopped.
  if (body.speed > 0.0f) {
    if (pose == 3) {
      setPose(0);
    } else if (pose == 0) {
      if (heightAboveGround > height * 0.04f) setPose(5);
      else if (heightAboveGround > height * 0.02f) setPose(4);
    }
  } else {
    setPose(3);
  }
  // 9.
  if (hitTimer > 0.0f) hitTimer = std::max(0.0f, hitTimer - dt);
  // 10-14: what is not drawn needs no wheels or fume.
  if (!node || !node->visible) return;
  spinWheels(dt);
  if (wheelMaterial && topSpeed > 0.0f) {
    const int index = std::min(1, static_cast<int>(4.0f / topSpeed * std::fabs(body.speed)));
    wheelMaterial->texture = wheelTextures[index];
    wheelMaterial->opacityMap = wheelMasks[index];
  }
  for (auto& side : fume)
    for (FumeParticle* p : side)
      if (p) p->update(dt);
  if (canvas->hasFume && !body.airborne && body.speed > topSpeed * 0.5f) emitFume(dt);
}

void Vehicle::followTrack() {
  if (!segmentCentres || segmentCount <= 0) return;
  segment = ((segment % segmentCount) + segmentCount) % segmentCount;
  Vector3 toHere, toNext;
  toHere.subtract(segmentCentres[segment], body.position);
  toNext.subtract(segmentCentres[(segment + 1) % segmentCount], body.position);
  if (toNext.lengthSquared() < toHere.lengthSquared()) segment = (segment + 1) % segmentCount;
  if (isPlayer) return;
  // A rival outside the drawn part of the track is not drawn, nor its fume.
  const bool shown = canvas->isSegmentShown(segment);
  const bool wasShown = node && node->visible;
  setShown(shown);
  if (wasShown && !shown)
    for (auto& side : fume)
      for (FumeParticle* p : side)
        if (p) p->kill();
}

void Vehicle::applyDynamics(CollisionGrid* grid) {
  // 1. The road's edges hold a bike that is steered by keys.
  if (!selfDriving) {
    trackDirection.subtract(nextCentre, centre);
    trackDirection.normalize();
    const float e = pointLineDistanceSquared(body.position, centre, nextCentre);
    body.matrix.transformVector(Vector3(0.0f, 0.0f, 1.0f), forward);
    Vector3 a = forward, b = trackDirection;
    const float cosH = a.cosAngle(b);
    canvas->wrongWay = cosH < 0.0f ? 1 : 0;
    if (e > canvas->roadHalfWidthSq) {
      offRoad = 1;
      Vector3 out, side;
      out.subtract(body.position, centre);
      side.cross(trackDirection, out);
      Vector3 f = forward;
      if (body.speed < 0.0f) f.scale(-1.0f);
      Vector3 heading;
      heading.cross(trackDirection, f);
      // A bike that stands still is not moving out: a bike stopped at the edge while it was off the
      // ground (on a crest, or lifted by a bump) then comes down to the ground, where the keys steer it
      // again, instead of being put back where it stopped every frame and never landing.
      if (side.y * heading.y > 0.0f && body.speed != 0.0f) {  // moving further out
        if (cosH < 0.766f) {
          body.speed = 0.0f;
          body.position = body.previousPosition;
          return;
        }
        Vector3 h = forward, t;
        t.subtract(nextCentre, body.position);
        h.y = t.y = 0.0f;
        Quaternion q, part;
        q.fromTo(h, t);
        part.slerp(q, 0.4f);
        turnBy(part);
        body.speed = (cosH - 0.3f) * body.speed;
        steering = 0.0f;
        body.position = body.previousPosition;
      }
    } else {
      offRoad = 0;
    }
  }
  // 2. The ground under the bike; with none, back to the segment's centre.
  Vector3 ground = body.position, n;
  if (!grid || !grid->groundHeight(ground, n)) {
    body.position = centre;
    body.previousPosition = body.position;
    return;
  }
  n.scale(-1.0f);
  // 3. Height over the ground, and the shadow under the bike on the ground's slope.
  Vector3 up;
  body.matrix.transformVector(Vector3(0.0f, 1.0f, 0.0f), up);
  const float target = height * 0.35f + ground.y;
  const float b = target - body.position.y;
  body.airborne = b < 0.0f ? 1 : 0;
  heightAboveGround = -b;
  const float c = b > 0.0f ? 1.5f * b : 0.0f;
  if (shadow && node && node->visible) {
    Matrix4 tilt, under;
    rotationFromTo(up, n, tilt);
    under.copyRotation(body.matrix);
    under.multiplyInto(tilt, under);
    under.setTranslationXYZ(body.position.x - c, ground.y + 0.18f, body.position.z - c);
    shadow->setTransform(under);
  }
  // 4. On the ground: stand on it and lean into the bend.
  if (!body.airborne) {
    body.position.y = target;
    if (n.y > 0.75f && topSpeed > 0.0f) {
      const float lean = std::clamp(body.speed / topSpeed * steering * 2.0f, -0.6f, 0.6f);
      Vector3 w;
      body.matrix.transformVector(Vector3(lean, 0.0f, 0.0f), w);
      w.moveTowards(n, 0.5f);
      Quaternion q;
      q.fromTo(up, w);
      turnBy(q);
      if (pose == 0) {
        if (lean > 0.2f) setPose(2);
        else if (lean < -0.2f) setPose(1);
      } else if (lean > -0.18f && lean < 0.18f) {
        setPose(0);
      }
    }
  }
  // 5.
  body.previousPosition = body.position;
}

void Vehicle::spinWheels(float dt) {
  // A wheel without height (or none at all) does not turn.
  if (wheelDiameter > 0.0f) {
    wheelAngle = std::fmod(wheelAngle + 2.0f / wheelDiameter * body.speed * dt, kTwoPi);
    if (wheelAngle < 0.0f) wheelAngle += kTwoPi;
  }
  if (frontWheel) wheelMatrix(frontWheelCentre, frontWheel->ownMatrix);
  if (rearWheel) wheelMatrix(rearWheelCentre, rearWheel->ownMatrix);
}

void Vehicle::wheelMatrix(const Vector3& wheelCentre, Matrix4& out) const {
  AxisAngle axis;
  axis.set(Vector3(1.0f, 0.0f, 0.0f), wheelAngle);
  Matrix4 there, turn, back;
  there.translationV(wheelCentre);
  turn.fromAxisAngle(axis);
  back.translation(-wheelCentre.x, -wheelCentre.y, -wheelCentre.z);
  out.multiplyInto(there, turn);
  out.multiply(back);
  out.m[7] += bodyOffset - (body.airborne ? height * 0.05f : 0.0f);
}

void Vehicle::emitFume(float dt) {
  fumeTimer += dt;
  if (fumeTimer <= fumeInterval || !node) return;
  fumeTimer = 0.0f;
  for (int i = 0; i < 2; ++i) {
    const float r = randomFloat(0.3f, 0.4f);
    const Vector3 local(i == 0 ? -width * r : width * r, height * 0.1f, length * r);
    Vector3 at;
    node->transform.transformPoint(local, at);
    Matrix4 placed;
    placed.copy(node->transform);
    placed.setTranslation(at);
    for (FumeParticle* p : fume[i])
      if (p && !p->shown()) {
        p->emit(body.speed, placed);
        break;
      }
  }
}

}  // namespace velodrift::game
