// The camera: projection numbers, the view matrix and the follow modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "velodrift/engine/camera.h"

using namespace velodrift::engine;

namespace {

// Checks the camera's numbers against values worked out separately from plain vector arithmetic. A
// camera gets its viewport, then setFollow ties it to a node's matrix, update moves it by one time
// step, and updateView rebuilds the view matrix if the dirty flag is set. The camera reads the
// node through the pointer it was given, so the tests change the matrix between updates and look
// at what the next update does. A tolerance of 0 is used where the result must be exact, a small
// one where rotations or blending round.
void expectNear(const Vector3& v, const Vector3& e, float tol) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

Vector3 plus(const Vector3& a, const Vector3& b) {
  Vector3 s;
  s.sum(a, b);
  return s;
}

Vector3 minus(const Vector3& a, const Vector3& b) {
  Vector3 d;
  d.subtract(a, b);
  return d;
}

// The vector comes in by value, so the caller's own one keeps its length.
Vector3 scaled(Vector3 v, float s) {
  v.scale(s);
  return v;
}

// Calls updateView first, so it also rebuilds a view that is out of date and clears the dirty
// flag. Tests that look at the flag must do so before or after with that in mind.
Vector3 inView(Camera& cam, const Vector3& world) {
  Vector3 out;
  cam.updateView().view.transformPoint(world, out);
  return out;
}

// Compares the bits of the matrices, which is stricter than a tolerance: a view rebuilt with
// slightly different rounding counts as changed.
bool sameView(const Camera& a, const Matrix4& b) { return std::memcmp(a.view.m, b.m, sizeof b.m) == 0; }

TEST(CameraProjection, FortyFiveDegreesOnAPortraitScreen) {
  Camera cam(0, 45.0f);
  // The scale depends on the screen's size, so it stays 0 until a viewport is set.
  EXPECT_EQ(cam.projectionScale, 0.0f);
  cam.setViewport(240, 320);
  EXPECT_NEAR(cam.tanHalfFov, 0.41421f, 1e-5f);
  // 240 / 0.41421 = 579.4, with 0.41421 the tangent of 22.5 degrees, half the field of view.
  EXPECT_NEAR(cam.projectionScale, 579.4f, 0.05f);
  EXPECT_EQ(cam.centerX, 120);
  EXPECT_EQ(cam.centerY, 160);
  EXPECT_EQ(cam.shorterSide, 240u);

  // Changing the angle after the viewport is known must recompute the scale at once, to exactly
  // the value that the other order gives.
  Camera other(0, 90.0f);
  other.setViewport(240, 320);
  other.setFieldOfView(45.0f);
  EXPECT_EQ(other.projectionScale, cam.projectionScale);

  // Odd sizes halve downwards: 321 / 2 = 160 and 199 / 2 = 99. The shorter side is now the height.
  cam.setViewport(321, 199);
  EXPECT_EQ(cam.centerX, 160);
  EXPECT_EQ(cam.centerY, 99);
  EXPECT_EQ(cam.shorterSide, 199u);
}

TEST(CameraView, DefaultsLookFromBehindTheOrigin) {
  Camera cam(0, 45.0f);
  EXPECT_EQ(cam.dirty, 1);
  expectNear(inView(cam, Vector3()), Vector3(0.0f, 0.0f, 10.0f), 1e-6f);
  EXPECT_EQ(cam.dirty, 0);
  // Left-handed, y up: +x of the world is to the right of a viewer looking along +z.
  const Vector3 right = inView(cam, Vector3(1.0f, 1.0f, 0.0f));
  EXPECT_GT(right.x, 0.0f);
  EXPECT_GT(right.y, 0.0f);
}

TEST(CameraView, BuiltOnlyWhenSomethingChanged) {
  Camera cam(0, 45.0f);
  cam.updateView();
  // A planted wrong number shows whether the matrix is rebuilt: it must outlive an update with
  // nothing changed and vanish after a setter has marked the view dirty.
  cam.view.m[0] = 5.0f;
  cam.updateView();
  EXPECT_EQ(cam.view.m[0], 5.0f);
  cam.setUp(Vector3(0.0f, 1.0f, 0.0f));
  cam.updateView();
  EXPECT_NEAR(cam.view.m[0], 1.0f, 1e-6f);
}

TEST(CameraView, PutsTheLookAtPointAheadOnTheAxis) {
  Camera cam(0, 45.0f);
  const Vector3 eye(3.0f, 4.0f, -2.0f);
  const Vector3 at(-1.0f, 0.5f, 6.0f);
  cam.setPositionV(eye);
  cam.setLookAtV(at);
  cam.setUp(Vector3(0.0f, 1.0f, 0.0f));
  expectNear(inView(cam, eye), Vector3(), 1e-5f);
  // The offset from eye to target is (-4, -3.5, 8), so the target must appear about 9.6 units
  // straight ahead.
  expectNear(inView(cam, at), Vector3(0.0f, 0.0f, minus(at, eye).length()), 1e-5f);
  // A point just above the target must appear above the centre; the two checks before would also
  // pass with the picture rolled about the viewing axis.
  EXPECT_GT(inView(cam, plus(at, Vector3(0.0f, 1.0f, 0.0f))).y, 0.0f);
  cam.setPosition(0.0f, 0.0f, 0.0f);
  cam.setLookAt(0.0f, 0.0f, 1.0f);
  // At the origin, looking along +z with y up, view and world coordinates are the same.
  expectNear(inView(cam, Vector3(2.0f, 3.0f, 4.0f)), Vector3(2.0f, 3.0f, 4.0f), 1e-6f);
}

// A node turned about y and placed at `at`.
Matrix4 nodeTransform(float yaw, const Vector3& at) {
  Matrix4 r;
  r.rotationY(yaw);
  r.setTranslation(at);
  return r;
}

// setFollow takes the offset by reference and scales it to length 1 in place, so the caller's (0,
// 0, 2) becomes (0, 0, 1). Later tests rely on this when they use their offset variable as a unit
// vector.
TEST(CameraFollow, SetFollowNormalisesTheCallersOffsetAndPlacesModeZeroBehind) {
  Camera cam(0, 45.0f);
  const Matrix4 node = nodeTransform(0.5f, Vector3(1.0f, 2.0f, 3.0f));
  Vector3 offset(0.0f, 0.0f, 2.0f);
  cam.setFollow(0, &node, 10.0f, 0.0f, offset);
  expectNear(offset, Vector3(0.0f, 0.0f, 1.0f), 0.0f);
  expectNear(cam.offset, Vector3(0.0f, 0.0f, 1.0f), 0.0f);
  // Mode 0 places the camera in setFollow itself, before any update: 10 units back along the
  // node's own z axis.
  Vector3 behind;
  node.transformPoint(Vector3(0.0f, 0.0f, -10.0f), behind);
  expectNear(cam.position, behind, 0.0f);
  expectNear(cam.up, Vector3(0.0f, 1.0f, 0.0f), 0.0f);

  Camera free(0, 45.0f);
  Vector3 none(0.0f, 0.0f, 1.0f);
  free.setFollow(0, nullptr, 10.0f, 0.0f, none);  // no target: nothing to be placed behind
  expectNear(free.position, Vector3(0.0f, 0.0f, -10.0f), 0.0f);
  free.update(0.1f);
  expectNear(free.position, Vector3(0.0f, 0.0f, -10.0f), 0.0f);
}

// In mode 0 the camera stands still and turns towards the node, and moves only once the node is
// farther away than the distance. It then jumps to the place behind the node instead of gliding
// there.
TEST(CameraFollow, ModeZeroTurnsUntilTheNodeIsFartherThanTheDistance) {
  Camera cam(0, 45.0f);
  Matrix4 node = nodeTransform(0.5f, Vector3());
  Vector3 offset(0.0f, 0.0f, 1.0f);
  cam.setFollow(0, &node, 10.0f, 0.0f, offset);
  const Vector3 start = cam.position;

  const Vector3 near = scaled(start, 0.1f);  // 9 units from the camera
  node.setTranslation(near);
  // Clears the dirty flag, so that the check below sees the flag set by update and not the one
  // left from setFollow.
  cam.updateView();
  cam.update(0.03f);
  expectNear(cam.position, start, 0.0f);
  expectNear(cam.lookAt, near, 0.0f);
  EXPECT_EQ(cam.dirty, 1);

  // The node is now on the other side of the origin, 0.05 of the way: 10 + 0.5 = 10.5 units, just
  // past the limit of 10.
  const Vector3 far = scaled(start, -0.05f);  // 10.5 units from the camera
  node.setTranslation(far);
  cam.update(0.03f);
  Vector3 jumped;
  node.transformPoint(Vector3(0.0f, 0.0f, -10.0f), jumped);
  expectNear(cam.position, jumped, 0.0f);
  expectNear(cam.lookAt, far, 0.0f);
}

// Where modes 1 and 3 want the camera: the node's turned offset with its own height, at the distance.
Vector3 chaseTarget(const Matrix4& node, const Vector3& unitOffset, float distance, bool keepWorldHeading) {
  Vector3 t;
  node.getTranslation(t);
  Vector3 turned;
  node.transformVector(unitOffset, turned);
  // Keeping the world heading takes x and z from the offset as given and only y from the turned
  // one; otherwise it is the reverse.
  Vector3 d =
      keepWorldHeading ? Vector3(unitOffset.x, turned.y, unitOffset.z) : Vector3(turned.x, unitOffset.y, turned.z);
  // The direction mixes components of two vectors, so its length can differ from 1 and must be set
  // again before it is scaled to the distance.
  d.normalize();
  return plus(t, scaled(d, distance));
}

TEST(CameraFollow, ChaseModesKeepTheDistanceInTheirDirection) {
  struct Case {
    int mode;
    bool keepWorldHeading;
  };
  // Modes 1 and 3 share one expected direction; mode 2 differs in keeping its heading.
  for (const Case c : {Case{1, false}, Case{3, false}, Case{2, true}}) {
    SCOPED_TRACE(c.mode);
    Camera cam(c.mode, 45.0f);
    Matrix4 node = nodeTransform(0.7f, Vector3(5.0f, 2.0f, -3.0f));
    Vector3 offset(0.6f, 0.3f, -0.8f);
    cam.setFollow(c.mode, &node, 20.0f, 0.0f, offset);
    // A sideways up vector is set on purpose, since update has to put the world's up back.
    cam.setUp(Vector3(1.0f, 0.0f, 0.0f));
    cam.update(0.03f);
    expectNear(cam.position, chaseTarget(node, offset, 20.0f, c.keepWorldHeading), 1e-4f);
    expectNear(cam.lookAt, Vector3(5.0f, 2.0f, -3.0f), 0.0f);
    expectNear(cam.up, Vector3(0.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(minus(cam.position, cam.lookAt).length(), 20.0f, 1e-4f);

    // Half the way with a blend of 50.
    node = nodeTransform(-1.2f, Vector3(-4.0f, 1.0f, 9.0f));
    // The blend is the percentage of the old position that is kept: 0 above reached the goal in
    // one update, 50 covers half of the way.
    cam.blend = 50.0f;
    const Vector3 before = cam.position;
    const Vector3 goal = chaseTarget(node, offset, 20.0f, c.keepWorldHeading);
    cam.update(0.03f);
    expectNear(cam.position, plus(before, scaled(minus(goal, before), 0.5f)), 1e-4f);
  }
}

// Mode 1 runs through the same steps as a contrast. Its camera swings round with the node, about
// 13 units for a turn of 1.5 radians at distance 10, while in mode 2 it stays where it is.
TEST(CameraFollow, ModeTwoKeepsItsHeadingWhenTheNodeTurns) {
  for (int mode : {1, 2}) {
    Camera cam(mode, 45.0f);
    Matrix4 node = nodeTransform(0.0f, Vector3());
    Vector3 offset(0.0f, 0.2f, -1.0f);
    cam.setFollow(mode, &node, 10.0f, 0.0f, offset);
    cam.update(0.03f);
    const Vector3 first = cam.position;
    node.rotationY(1.5f);
    cam.update(0.03f);
    const float moved = minus(cam.position, first).length();
    if (mode == 2) EXPECT_LT(moved, 1e-4f);
    else EXPECT_GT(moved, 5.0f);
  }
}

// A zero offset gives no direction in which to place the camera, so the position must stay as set
// instead of being divided by a zero length. The point looked at still follows the node.
TEST(CameraFollow, ChaseWithTheOffsetPointOnTheNodeStaysPut) {
  Camera cam(1, 45.0f);
  const Matrix4 node = nodeTransform(0.3f, Vector3(50.0f, 0.0f, 50.0f));
  Vector3 none;
  cam.setFollow(3, &node, 10.0f, 0.0f, none);
  cam.setPosition(1.0f, 2.0f, 3.0f);
  cam.update(0.03f);
  expectNear(cam.position, Vector3(1.0f, 2.0f, 3.0f), 0.0f);
  expectNear(cam.lookAt, Vector3(50.0f, 0.0f, 50.0f), 0.0f);
}

TEST(CameraFollow, SpringModesReachTheNodeWithNoBlendAndHoldWithFull) {
  for (int mode : {4, 6}) {
    SCOPED_TRACE(mode);
    Camera cam(mode, 45.0f);
    Matrix4 node = nodeTransform(0.9f, Vector3(10.0f, 0.0f, 10.0f));
    Vector3 offset(0.0f, 0.1f, -0.9f);
    cam.setFollow(mode, &node, 15.0f, 0.0f, offset);
    cam.update(0.03f);
    Vector3 desired;
    // Here the whole offset is turned with the node, height included, unlike in the chase modes.
    node.transformPoint(scaled(offset, 15.0f), desired);
    expectNear(cam.position, desired, 1e-4f);
    EXPECT_EQ(cam.blend, 1.0f);  // 0 minus nothing, raised to the floor

    // With 100 the whole old position is kept, so even a far jump of the node must not move the
    // camera; it only turns to look.
    cam.blend = 100.0f;
    const Vector3 held = cam.position;
    node = nodeTransform(2.0f, Vector3(-30.0f, 5.0f, 0.0f));
    cam.update(0.03f);
    expectNear(cam.position, held, 0.0f);
    EXPECT_LE(cam.blend, 100.0f);
    expectNear(cam.lookAt, Vector3(-30.0f, 5.0f, 0.0f), 0.0f);
  }
}

// The spring changes its own blend by the distance left after the move. Too far from the node
// lowers it, so the camera catches up faster; too near raises it, so the camera lags more.
TEST(CameraFollow, SpringBlendFallsWhenFarRisesWhenNearAndStaysInRange) {
  Camera cam(4, 45.0f);
  const Matrix4 node = nodeTransform(0.0f, Vector3());
  Vector3 offset(0.0f, 0.0f, -1.0f);
  cam.setFollow(4, &node, 10.0f, 50.0f, offset);

  cam.setPosition(0.0f, 0.0f, -200.0f);
  // Half of the way from 200 to 10 units leaves 105, still far beyond the wanted distance.
  cam.update(1.0f);
  EXPECT_LT(cam.blend, 50.0f);

  cam.blend = 50.0f;
  cam.setPosition(0.0f, 0.0f, 0.0f);
  cam.update(1.0f);  // half way to 10 units: 5 units from the node
  EXPECT_GT(cam.blend, 50.0f);

  // Huge, negative and zero time steps must all leave the blend within 1 to 100. Steps above 0
  // start far from the node, the others right on it, so that both limits are pushed.
  for (float dt : {1e6f, 1e6f, -1e6f, 0.0f}) {
    cam.setPosition(0.0f, 0.0f, dt > 0 ? -5000.0f : 0.0f);
    cam.update(dt);
    EXPECT_GE(cam.blend, 1.0f);
    EXPECT_LE(cam.blend, 100.0f);
  }
}

TEST(CameraFollow, SpringUpFollowsTheNodeOnlyInModeFour) {
  Matrix4 node;
  node.rotationZ(0.6f);
  // The node's up direction is the second column of its matrix, found at indexes 1, 5 and 9.
  const Vector3 nodeUp(node.m[1], node.m[5], node.m[9]);
  for (int mode : {4, 6}) {
    Camera cam(mode, 45.0f);
    Vector3 offset(0.0f, 0.0f, -1.0f);
    cam.setFollow(mode, &node, 10.0f, 0.0f, offset);
    cam.update(0.03f);
    if (mode == 4) expectNear(cam.up, nodeUp, 1e-6f);
    else expectNear(cam.up, Vector3(0.0f, 1.0f, 0.0f), 0.0f);
  }
}

TEST(CameraFollow, SpringWithZeroDistanceKeepsANumberForItsBlend) {
  Camera cam(4, 45.0f);
  const Matrix4 node = nodeTransform(0.2f, Vector3(3.0f, 1.0f, 2.0f));
  Vector3 offset(0.0f, 0.0f, -1.0f);
  cam.setFollow(4, &node, 0.0f, 0.0f, offset);
  cam.update(0.03f);  // on the node at distance 0: 0 / 0
  // The division gives a value that is not a number, and that fails each comparison, so an
  // ordinary range check could let it through. The blend must end at the floor instead.
  EXPECT_EQ(cam.blend, 1.0f);
  // A second update is needed because the blend is applied to the position here; a bad value left
  // by the first one would show only now.
  cam.update(0.03f);
  EXPECT_FALSE(std::isnan(cam.position.x));
  expectNear(cam.position, Vector3(3.0f, 1.0f, 2.0f), 1e-5f);
}

TEST(CameraFollow, RigidModeSetsTheViewItselfUntilASetterIsCalled) {
  Camera cam(5, 45.0f);
  const Matrix4 node = nodeTransform(0.4f, Vector3(7.0f, 1.0f, -2.0f));
  Vector3 offset(0.0f, 0.0f, 1.0f);
  cam.setFollow(5, &node, 5.0f, 0.0f, offset);
  // Clears the flag that is set on a new camera, so that a 0 after update proves mode 5 did not
  // ask for a rebuild.
  cam.updateView();
  cam.update(0.03f);
  EXPECT_EQ(cam.dirty, 0);
  Vector3 nose;
  node.transformPoint(Vector3(0.0f, 0.0f, 5.0f), nose);
  expectNear(cam.position, nose, 1e-5f);
  // The camera looks along the node's forward direction, upright.
  Vector3 ahead;
  // One unit beyond the camera in the node's forward direction, so it must appear at depth 1 on
  // the axis.
  node.transformPoint(Vector3(0.0f, 0.0f, 6.0f), ahead);
  expectNear(inView(cam, ahead), Vector3(0.0f, 0.0f, 1.0f), 1e-5f);
  EXPECT_GT(inView(cam, plus(nose, Vector3(0.0f, 1.0f, 0.0f))).y, 0.99f);

  // This mode writes the matrix directly. updateView must leave it alone while the flag is clear,
  // or a view built from position and target would replace it.
  const Matrix4 rigid = cam.view;
  cam.updateView();
  EXPECT_TRUE(sameView(cam, rigid));
  cam.setLookAt(0.0f, 0.0f, 0.0f);
  cam.updateView();
  EXPECT_FALSE(sameView(cam, rigid));
}

// With an offset pointing back from the node the camera looks backwards, along the offset. The
// view must then turn about the vertical and not tip over, which would put the world's up at the
// bottom.
TEST(CameraFollow, RigidModeLooksBackwardsTheRightWayUp) {
  Camera cam(5, 45.0f);
  const Matrix4 node = nodeTransform(-0.3f, Vector3(0.0f, 2.0f, 0.0f));
  Vector3 offset(0.0f, 0.3f, -0.95f);
  cam.setFollow(5, &node, 8.0f, 0.0f, offset);
  cam.update(0.03f);
  Vector3 direction;
  node.transformVector(offset, direction);
  Vector3 seen;
  cam.view.transformVector(direction, seen);
  expectNear(seen, Vector3(0.0f, 0.0f, 1.0f), 5e-3f);
  Vector3 worldUp;
  cam.view.transformVector(Vector3(0.0f, 1.0f, 0.0f), worldUp);
  EXPECT_GT(worldUp.y, 0.0f);
}

// Modes outside 0 to 6 still store what setFollow is given, such as the blend of 30, but neither
// setFollow nor update moves the camera or marks the view dirty.
TEST(CameraFollow, UnknownModesAndNoTargetChangeNothing) {
  const Matrix4 node = nodeTransform(0.4f, Vector3(7.0f, 1.0f, -2.0f));
  for (int mode : {-1, 7, 100}) {
    Camera cam(mode, 45.0f);
    Vector3 offset(0.0f, 0.0f, 1.0f);
    cam.setFollow(mode, &node, 5.0f, 30.0f, offset);
    cam.updateView();
    cam.update(0.03f);
    EXPECT_EQ(cam.dirty, 0);
    expectNear(cam.position, Vector3(0.0f, 0.0f, -10.0f), 0.0f);
    EXPECT_EQ(cam.blend, 30.0f);
  }
  // A valid mode without a call to setFollow has no node to follow, so update has to return
  // without touching anything.
  Camera cam(4, 45.0f);
  cam.updateView();
  cam.update(0.03f);
  EXPECT_EQ(cam.dirty, 0);
}

}  // namespace
