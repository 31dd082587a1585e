/*
 * Keeps a camera's position, projection scale and view matrix, and lets it follow a target matrix.
 * The setters for position, look-at point and up vector only mark the view dirty, and updateView
 * rebuilds it on demand. A frame therefore calls update to move the camera and then updateView
 * before the view is used. Follow mode 5 differs: it computes the view itself.
 */
#include "velodrift/engine/camera.h"

#include <cmath>

namespace velodrift::engine {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.14159265358979f;
constexpr float kZeroLength = 1e-10f;

}  // namespace

Camera::Camera(int followMode_, float fieldOfViewDegrees) : followMode(followMode_) {
  setFieldOfView(fieldOfViewDegrees);
}

// Depends on both the field of view and the viewport, so both setters end here. A shorter side of
// 480 at 90 degrees gives 480, as the tangent of the half angle is 1.
void Camera::updateProjectionScale() { projectionScale = static_cast<float>(shorterSide) / tanHalfFov; }

void Camera::setFieldOfView(float degrees) {
  fieldOfView = degrees;
  tanHalfFov = static_cast<float>(std::tan(static_cast<double>(degrees * kDegreesToRadians * 0.5f)));
  updateProjectionScale();
}

void Camera::setViewport(unsigned width, unsigned height) {
  viewportWidth = width;
  viewportHeight = height;
  centerX = static_cast<int>(width >> 1);
  centerY = static_cast<int>(height >> 1);
  shorterSide = width < height ? width : height;
  updateProjectionScale();
}

void Camera::setPosition(float x, float y, float z) {
  position.set(x, y, z);
  dirty = 1;
}

void Camera::setPositionV(const Vector3& p) { setPosition(p.x, p.y, p.z); }

void Camera::setLookAt(float x, float y, float z) {
  lookAt.set(x, y, z);
  dirty = 1;
}

void Camera::setLookAtV(const Vector3& p) { setLookAt(p.x, p.y, p.z); }

void Camera::setUp(const Vector3& u) {
  up = u;
  dirty = 1;
}

Camera& Camera::updateView() {
  if (dirty) {
    Matrix4 frame;
    frame.lookAtFrame(position, lookAt, up);
    // The frame maps camera space to world space; its inverse is what the view needs.
    view.setInverseOf(frame);
    dirty = 0;
  }
  return *this;
}

// Normalizes the caller's offsetDirection in place. The target is kept as a pointer, so the matrix
// must outlive the following and is read afresh at each update.
void Camera::setFollow(int mode, const Matrix4* targetTransform, float distance_, float blend_,
                       Vector3& offsetDirection) {
  followMode = mode;
  target = targetTransform;
  distance = distance_;
  blend = blend_;
  offsetDirection.normalize();
  offset = offsetDirection;
  if (mode == 0) placeBehindTarget();
}

void Camera::placeBehindTarget() {
  if (!target) return;
  Vector3 behind = offset;
  // Here the offset counts as the looking direction: (0, 0, 1) at distance 10 puts the camera at
  // (0, 0, -10) in the target's space.
  behind.scale(-distance);
  Vector3 p;
  target->transformPoint(behind, p);
  setPositionV(p);
  setUp(Vector3(0.0f, 1.0f, 0.0f));
}

void Camera::followPosition(const Vector3& nodePosition, Vector3& out) const {
  const Vector3& T = nodePosition;
  Vector3 P;
  target->transformPoint(offset, P);
  // Mode 2 takes x and z from the unrotated offset and the height from the rotated one; the other
  // modes do the opposite. The point is then moved along its ray from the node to the wanted
  // distance.
  if (followMode == 2) {
    P.x = T.x + offset.x;
    P.z = T.z + offset.z;
  } else {
    P.y = T.y + offset.y;
  }
  Vector3 D;
  D.subtract(P, T);
  const float len = D.length();
  if (len > kZeroLength) {
    out.set(T.x + D.x / len * distance, T.y + D.y / len * distance, T.z + D.z / len * distance);
  } else {
    // The offset point lies on the node and gives no direction: the camera stays where it is.
    out = position;
  }
}

void Camera::updateRigid(const Vector3& nodePosition) {
  Matrix4 M;
  M.copyRotation(*target);
  Vector3 f;
  Vector3 g;
  Vector3 v;
  M.transformVector(Vector3(0.0f, 0.0f, 1.0f), f);
  M.transformVector(offset, g);
  Vector3 scaled = offset;
  scaled.scale(distance);
  M.transformVector(scaled, v);
  Quaternion q;
  q.fromTo(f, g);
  Matrix4 turn;
  turn.fromQuaternion(q);
  // The turn is the left factor, so it acts after the target's own rotation and carries its
  // forward axis onto the rotated offset.
  M.multiplyInto(turn, M);
  if (std::fabs(offset.x) < 0.5f && offset.z < -0.5f) {
    // An offset that points backwards looks back at the node the right way up.
    Matrix4 roll;
    roll.rotationZ(kPi);
    M.multiply(roll);
  }
  Vector3 p;
  p.sum(nodePosition, v);
  M.setTranslation(p);
  position = p;
  // Leaves dirty unset, as updateView would otherwise replace this view by one built from lookAt
  // and up.
  view.setInverseOf(M);
}

void Camera::update(float dt) {
  if (!target) return;
  const Matrix4& R = *target;
  Vector3 T;
  R.getTranslation(T);
  switch (followMode) {
    case 0: {
      setLookAtV(T);
      Vector3 toNode;
      toNode.subtract(T, position);
      if (toNode.length() > distance) placeBehindTarget();
      break;
    }
    case 1:
    case 2:
    case 3: {
      setLookAtV(T);
      Vector3 desired;
      followPosition(T, desired);
      Vector3 p = position;
      // The blend is the percentage of the gap kept per call: 90 moves the camera a tenth of the
      // way.
      p.moveTowards(desired, 1.0f - blend * 0.01f);
      setPositionV(p);
      setUp(Vector3(0.0f, 1.0f, 0.0f));
      break;
    }
    case 4:
    case 6: {
      setLookAtV(T);
      const float ease = 1.0f - blend * 0.01f;
      Vector3 point = offset;
      point.scale(distance);
      Vector3 desired;
      R.transformPoint(point, desired);
      Vector3 p = position;
      p.moveTowards(desired, ease);
      setPositionV(p);
      // Mode 4 also eases the up vector towards the target's, so the camera banks with it; mode 6
      // keeps its own.
      if (followMode == 4) {
        Vector3 nodeUp;
        R.transformVector(Vector3(0.0f, 1.0f, 0.0f), nodeUp);
        Vector3 u = up;
        u.moveTowards(nodeUp, ease);
        setUp(u);
      }
      // Close in faster while farther than the distance from the node, lag more while nearer.
      Vector3 gap;
      gap.subtract(position, lookAt);
      float b = blend - ((gap.length() - distance) / distance) * stiffness * dt;
      // A distance of 0 with the camera on the node gives 0 / 0: keep the blend rather than lose it to NaN.
      if (std::isnan(b)) b = blend;
      // Bounds of 1 and 100 keep the next ease between 0.99 and 0, so the camera never overshoots.
      if (b < 1.0f) b = 1.0f;
      else if (b > 100.0f) b = 100.0f;
      blend = b;
      break;
    }
    case 5: updateRigid(T); break;
    default: break;
  }
}

}  // namespace velodrift::engine
