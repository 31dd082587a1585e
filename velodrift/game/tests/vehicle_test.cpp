// The bikes in motion: the controls, drag, the road's edges, the ground, rider poses, wheels and fume,
// the bodies and puffs that carry them, and races that the self-driving logic rides to their end.
#include <cmath>
#include <cstdlib>

#include "game_fixture.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/game/moving_body.h"
#include "velodrift/game/vehicle.h"

using namespace velodrift::game;

using namespace velodrift::engine;

namespace {

// --- The bodies and puffs ---

Matrix4 facing(const Vector3& direction, const Vector3& at) {
  Quaternion q;
  Vector3 d = direction;
  d.normalize();
  q.fromTo(Vector3(0.0f, 0.0f, 1.0f), d);
  Matrix4 m;
  m.fromQuaternion(q);
  m.setTranslation(at);
  return m;
}

TEST(MovingBodyTest, ASlopeOf45DegreesCoversAbout65PercentOfTheLevelDistance) {
  const struct {
    Vector3 direction;
    float share;
  } cases[] = {{{0, 0, 1}, 1.0f}, {{0, 1, 1}, 0.646f}, {{0, -1, 1}, 1.354f}};
  for (const auto& k : cases) {
    MovingBody body;
    body.place(nullptr, 10.0f, facing(k.direction, Vector3()));
    body.airborne = 0;
    body.integrate(0.1f);  // the first step learns the forward vector
    const Vector3 from = body.position;
    body.integrate(0.1f);
    Vector3 moved;
    moved.subtract(body.position, from);
    EXPECT_NEAR(moved.length(), k.share * 1.0f, 0.01f) << k.direction.y;
  }
}

TEST(MovingBodyTest, APlacedBodyFallsAndItsFallRestartsAtEachTakeOff) {
  MovingBody body;
  Matrix4 at;
  at.translation(0.0f, 50.0f, 0.0f);
  body.place(nullptr, 0.0f, at);
  EXPECT_EQ(body.airborne, 1);
  for (int i = 0; i < 10; ++i) body.integrate(0.1f);
  EXPECT_NEAR(body.fallSpeed, 9.8f, 1e-3f);
  EXPECT_NEAR(body.position.y, 50.0f - 9.8f * 0.1f * 0.1f * 55.0f, 1e-3f);
  body.airborne = 0;  // landed
  body.integrate(0.1f);
  const float y = body.position.y;
  body.airborne = 1;  // a new take-off falls from rest
  body.integrate(0.1f);
  EXPECT_NEAR(body.fallSpeed, 0.98f, 1e-4f);
  EXPECT_NEAR(body.position.y, y - 0.098f, 1e-4f);
}

TEST(MovingBodyTest, AYawRateTurnsTheBodyAndItsNodeTakesTheMatrix) {
  Group3D node;
  MovingBody body;
  body.place(&node, 0.0f, facing(Vector3(0, 0, 1), Vector3(1, 2, 3)));
  body.setYawRate(1.0f);
  body.applyTransform(0.5f);
  Vector3 f, at;
  node.transform.transformVector(Vector3(0, 0, 1), f);
  node.transform.getTranslation(at);
  EXPECT_NEAR(std::fabs(f.x), std::sin(0.5f), 3e-3f);
  EXPECT_NEAR(f.z, std::cos(0.5f), 3e-3f);
  EXPECT_FLOAT_EQ(at.y, 2.0f);
}

TEST(FumeParticleTest, APuffDriftsRisesFadesAndDiesAtItsLifetime) {
  Chip3D* chip = new Chip3D(1.0f, 1.0f, 1.0f, 2, nullptr, nullptr);
  FumeParticle puff(chip);
  EXPECT_FALSE(puff.shown());
  puff.emit(100.0f, facing(Vector3(1, 0, 0), Vector3(0, 5, 0)));
  EXPECT_TRUE(puff.shown());
  EXPECT_FLOAT_EQ(puff.speed, 30.0f);
  float lastY = 5.0f;
  for (int i = 1; i <= 3; ++i) {
    puff.update(0.1f);
    EXPECT_NEAR(puff.position.x, 3.0f * static_cast<float>(i), 1e-3f);
    EXPECT_GT(puff.position.y, lastY);  // rising ever faster
    lastY = puff.position.y;
    EXPECT_EQ(puff.material->transparency, static_cast<int>(500.0f * puff.age)) << i;
  }
  Vector3 at;
  chip->transform.getTranslation(at);
  EXPECT_NEAR(at.x, 9.0f, 1e-3f);
  puff.update(0.1f);  // 0.4 s
  EXPECT_FALSE(puff.shown());
  EXPECT_EQ(puff.age, 0.0f);
  EXPECT_EQ(puff.speed, 0.0f);
  puff.update(0.1f);  // a dead puff stays put
  EXPECT_EQ(puff.age, 0.0f);
  delete chip;
}

// --- Bikes in a race ---

class VehicleTest : public GameTest {
 protected:
  GameCanvas* race(const char16_t* argument = u"goNow/0,0,1,1,Alice") {
    open(argument);
    return frame_ ? frame_->raceCanvas : nullptr;
  }
  // Puts the bike on segment s, offset to the side, heading `turn` radians off the track toward
  // that side, at that speed, settled on the ground.
  static void putAt(GameCanvas* c, Vehicle* v, int s, float offset, float turn, float speed) {
    v->placeOnTrack(0.0f, s, 0.0f);
    Vector3 d, side;
    c->segmentDirection(s, d);
    d.normalize();
    side.cross(Vector3(0, 1, 0), d);
    side.normalize();
    Vector3 at = c->segmentCentres[s], shift = side;
    shift.scale(offset);
    at.add(shift);
    Vector3 heading = d, lateral = side;
    heading.scale(std::cos(turn));
    lateral.scale(offset >= 0.0f ? std::sin(turn) : -std::sin(turn));
    heading.add(lateral);
    v->body.place(v->node, 0.0f, facing(heading, at));
    const BYTE selfDriving = v->selfDriving;
    v->selfDriving = 1;  // settles on the ground without meeting the road's edge
    v->update(0.0f);
    v->selfDriving = selfDriving;
    v->body.speed = speed;
    v->steering = 0.0f;
    v->body.yawRate = 0.0f;
  }
  static Vector3 forwardOf(const Vehicle* v) {
    Vector3 f;
    v->body.matrix.transformVector(Vector3(0, 0, 1), f);
    return f;
  }
  static int shownPuffs(const Vehicle* v) {
    int n = 0;
    for (const auto& side : v->fume)
      for (const FumeParticle* p : side) n += p->shown() ? 1 : 0;
    return n;
  }
};

TEST_F(VehicleTest, SteeringClampsAndReturnsAtEverySensitivity) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  for (float k : {0.5f, 1.0f, 2.0f}) {
    c->sensitivity = k;
    v->steering = 0.0f;
    v->steer(Vehicle::Steer::Raise, 0.1f);
    EXPECT_FLOAT_EQ(v->steering, 0.1f * k);
    EXPECT_FLOAT_EQ(v->body.yawRate, v->steering);  // the player's yaw follows the steering
    v->steer(Vehicle::Steer::Raise, 10.0f);
    EXPECT_FLOAT_EQ(v->steering, 1.15f) << k;
    v->steer(Vehicle::Steer::Lower, 10.0f);
    EXPECT_FLOAT_EQ(v->steering, -1.15f) << k;
    v->steering = 1.0f;
    v->steer(Vehicle::Steer::Release, 0.1f);
    EXPECT_FLOAT_EQ(v->steering, 0.5f);
    v->steer(Vehicle::Steer::Release, 1.0f);  // the factor never goes below 0
    EXPECT_FLOAT_EQ(v->steering, 0.0f);
    v->steering = 0.0049f;
    v->steer(Vehicle::Steer::Release, 0.01f);
    EXPECT_EQ(v->steering, 0.0f);
  }
  // A self-driving bike's yaw stays still, except while it is knocked about after a contact.
  Vehicle* rival = c->vehicles[0];
  rival->body.yawRate = 0.3f;
  rival->hitTimer = 0.5f;
  rival->steer(Vehicle::Steer::Raise, 0.1f);
  EXPECT_FLOAT_EQ(rival->body.yawRate, 0.3f);
  rival->hitTimer = 0.0f;
  rival->steer(Vehicle::Steer::Raise, 0.1f);
  EXPECT_EQ(rival->body.yawRate, 0.0f);
}

TEST_F(VehicleTest, ThrottleTopsOutBrakesNeverReverseAndAnIdleBikeRollsToAStop) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  v->body.speed = 0.0f;
  for (int i = 0; i < 40; ++i) v->accelerate(0.1f);
  EXPECT_FLOAT_EQ(v->body.speed, topSpeed);
  EXPECT_FLOAT_EQ(topSpeed, 120.0f);
  const struct { float speed, dt, after; } brakes[] = {{50, 0.5f, 30}, {10, 1, 0}, {0, 1, 0}, {-5, 0.1f, 0}};
  for (const auto& b : brakes) {
    v->body.speed = b.speed;
    v->brake(b.dt);
    EXPECT_FLOAT_EQ(v->body.speed, b.after) << b.speed;
  }
  // No key: drag slows the bike, and below 10 it stops.
  c->raceRunning = 1;
  putAt(c, v, 100, 0.0f, 0.0f, 50.0f);
  c->controlPlayer(0.1f);
  v->update(0.1f);
  EXPECT_FLOAT_EQ(v->body.speed, 50.0f * (1.0f - 0.15f * 0.1f));
  v->body.speed = 9.9f;
  c->controlPlayer(0.1f);
  EXPECT_EQ(v->body.speed, 0.0f);
  v->update(0.1f);
  EXPECT_EQ(v->pose, 3);  // standing again
}

TEST_F(VehicleTest, AtTheRoadEdgeABikeStopsOrTurnsBack) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  const float beyond = c->roadHalfWidth + 0.5f;
  // Steep: stopped dead at its previous position.
  for (float offset : {beyond, -beyond}) {
    putAt(c, v, 60, offset, 1.0f, 50.0f);  // cos 1.0 rad = 0.54
    const Vector3 before = v->body.position;
    v->update(0.05f);
    EXPECT_EQ(v->offRoad, 1);
    EXPECT_EQ(v->body.speed, 0.0f) << offset;
    EXPECT_FLOAT_EQ(v->body.position.x, before.x);
    EXPECT_FLOAT_EQ(v->body.position.z, before.z);
  }
  // Shallow: turned 0.4 of the way back, (cos - 0.3) of the speed kept, back at its previous position.
  putAt(c, v, 60, beyond, 0.3f, 50.0f);
  const Vector3 before = v->body.position;
  Vector3 f = forwardOf(v), dir;
  dir.subtract(c->segmentCentres[61], c->segmentCentres[60]);
  v->steering = 0.8f;
  v->update(0.05f);
  dir = v->trackDirection;
  const float cosH = f.cosAngle(dir);
  EXPECT_NEAR(v->body.speed, (cosH - 0.3f) * 50.0f * (1.0f - 0.15f * 0.05f), 1e-3f);
  EXPECT_EQ(v->steering, 0.0f);
  EXPECT_FLOAT_EQ(v->body.position.x, before.x);
  EXPECT_FLOAT_EQ(v->body.position.z, before.z);
  Vector3 after = forwardOf(v);
  after.y = 0.0f;
  Vector3 along = dir;
  along.y = 0.0f;
  EXPECT_GT(after.cosAngle(along), cosH);  // nearer the track's way
  // Coming back in from beyond the edge is not held.
  putAt(c, v, 60, beyond + 1.5f, -0.3f, 50.0f);
  v->update(0.05f);
  EXPECT_EQ(v->offRoad, 1);
  EXPECT_GT(v->body.speed, 49.0f);
  // Facing backwards sets the race's wrong-way flag.
  putAt(c, v, 60, 0.0f, 3.0f, 10.0f);
  v->update(0.05f);
  EXPECT_EQ(c->wrongWay, 1);
  EXPECT_EQ(v->offRoad, 0);
  putAt(c, v, 60, 0.0f, 0.0f, 10.0f);
  v->update(0.05f);
  EXPECT_EQ(c->wrongWay, 0);
}

TEST_F(VehicleTest, ABikeWithNoGroundUnderItGoesBackToItsSegmentCentre) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->vehicles[1];  // a rival: no road-edge step
  putAt(c, v, 30, 0.0f, 0.0f, 0.0f);
  v->body.position.set(1e5f, 0.0f, 1e5f);
  v->update(0.05f);
  EXPECT_FLOAT_EQ(v->body.position.x, c->segmentCentres[30].x);
  EXPECT_FLOAT_EQ(v->body.position.z, c->segmentCentres[30].z);
  v->update(0.05f);  // and settles there
  EXPECT_EQ(v->body.airborne, 0);
}

TEST_F(VehicleTest, RiderPosesFollowSpeedHeightAndLean) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  ASSERT_GT(v->height, 0.0f);
  const struct {
    int from;
    float speed, above, steering;  // height above the ground in bike heights
    int to;
  } cases[] = {
      {3, 20, 0, 0, 0},   {0, 20, 0.5f, 0, 5},   {0, 20, 0.03f, 0, 4},  {0, 20, 0.01f, 0, 0},
      {5, 0, 0.5f, 0, 3}, {0, 0, 0, 0, 3},       {0, 120, 0, 1.15f, 2}, {0, 120, 0, -1.15f, 1},
      {2, 120, 0, 0, 0},  {1, 120, 0, 0.05f, 0}, {2, 120, 0, 0.15f, 2},
  };
  for (const auto& k : cases) {
    putAt(c, v, 80, 0.0f, 0.0f, k.speed);
    v->setPose(k.from);
    v->steering = k.steering;
    v->body.position.y += k.above * v->height;
    v->body.previousPosition = v->body.position;
    v->update(0.001f);
    EXPECT_EQ(v->pose, k.to) << k.from << " " << k.speed << " " << k.above << " " << k.steering;
    for (int i = 0; i < Vehicle::kPoseCount; ++i) EXPECT_EQ(v->poses[i]->visible, i == k.to ? 1 : 0);
  }
}

TEST_F(VehicleTest, WheelsBlurFromAQuarterOfTopSpeedAndFumeComesAboveHalf) {
  for (const char16_t* argument : {u"goNow/0,0,1,1,Alice", u"goNow/1,0,1,1,Alice"}) {
    GameCanvas* c = race(argument);
    ASSERT_NE(c, nullptr);
    Vehicle* v = c->player;
    const float quarter = topSpeed / 4.0f;
    EXPECT_FLOAT_EQ(quarter, argument[6] == u'0' ? 30.0f : 15.0f);
    for (float speed : {quarter - 0.1f, quarter, -quarter}) {
      putAt(c, v, 20, 0.0f, 0.0f, speed);
      v->update(0.0f);
      const int blurred = std::fabs(speed) >= quarter ? 1 : 0;
      EXPECT_EQ(v->wheelMaterial->texture, v->wheelTextures[blurred]) << speed;
      EXPECT_EQ(v->wheelMaterial->opacityMap, v->wheelMasks[blurred]);
    }
    EXPECT_NE(v->wheelTextures[0], v->wheelTextures[1]);
    // Fume: above half the top speed, on the ground, when the track has a fume colour.
    const struct {
      int hasFume;
      float speed;
      int puffs;
    } fumes[] = {{1, topSpeed * 0.6f, 2}, {1, topSpeed * 0.45f, 0}, {0, topSpeed * 0.6f, 0}};
    for (const auto& k : fumes) {
      c->hasFume = static_cast<BYTE>(k.hasFume);
      putAt(c, v, 20, 0.0f, 0.0f, k.speed);
      for (auto& side : v->fume)
        for (FumeParticle* p : side) p->kill();
      v->fumeTimer = 0.11f;  // the interval is over
      v->update(0.0f);
      EXPECT_EQ(shownPuffs(v), k.puffs) << k.hasFume << " " << k.speed;
    }
  }
}

TEST_F(VehicleTest, WheelsTurnWithTheSpeedAndABikeLackingPartsStillRides) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  ASSERT_GT(v->wheelDiameter, 0.0f);
  putAt(c, v, 40, 0.0f, 0.0f, 20.0f);
  v->wheelAngle = 0.0f;
  v->update(0.01f);
  EXPECT_NEAR(v->wheelAngle, 2.0f / v->wheelDiameter * 20.0f * (1.0f - 0.0015f) * 0.01f, 1e-4f);
  EXPECT_NE(v->frontWheel->ownMatrix.m[5], 1.0f);  // turned about x
  // Without wheels, a wheel material or lean poses, and with a flat wheel: no crash, no spin.
  v->frontWheel = v->rearWheel = nullptr;
  v->wheelMaterial = nullptr;
  v->poses[1] = v->poses[2] = nullptr;
  v->wheelDiameter = 0.0f;
  v->wheelAngle = 0.0f;
  putAt(c, v, 40, 0.0f, 0.0f, 120.0f);
  v->setPose(0);
  v->steering = 1.15f;
  for (int i = 0; i < 5; ++i) v->update(0.05f);
  EXPECT_EQ(v->wheelAngle, 0.0f);
  EXPECT_EQ(v->pose, 0);
  EXPECT_GT(v->body.speed, 100.0f);
}

TEST_F(VehicleTest, RivalsOutsideTheDrawnTrackAreHiddenWithTheirFume) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  c->updateVisibleSegments();
  Vehicle* r = c->vehicles[0];
  c->hasFume = 1;
  putAt(c, r, c->player->segment, 0.0f, 0.0f, topSpeed);
  r->update(0.15f);
  EXPECT_EQ(r->node->visible, 1);
  EXPECT_GT(shownPuffs(r), 0);
  const int away = (c->player->segment + c->segmentCount / 2) % c->segmentCount;
  putAt(c, r, away, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(r->node->visible, 0);
  EXPECT_EQ(r->shadow->visible, 0);
  EXPECT_EQ(shownPuffs(r), 0);
}

// Runs the race loop's steps until the race asks to end (or the frames run out).
int rideToTheEnd(GameCanvas* c, int frames) {
  for (int i = 0; i < 4; ++i) c->onFpsReport(0.1f);  // the lights
  EXPECT_EQ(c->raceRunning, 1);
  for (int i = 0; i < frames && c->endAsked < 0; ++i) {
    c->update(0.05f);
    c->drawHud(0.05f);
  }
  return c->endAsked;
}

TEST_F(VehicleTest, AnExerciseRaceRidesItsLapByItself) {
  GameCanvas* c = race(u"exerciseNow/0,0,1,1,Alice");
  ASSERT_NE(c, nullptr);
  int startSegments[4];
  for (int i = 0; i < 4; ++i) startSegments[i] = c->vehicles[i]->segment;
  EXPECT_EQ(rideToTheEnd(c, 4000), 2);
  for (int i = 0; i < 4; ++i) {
    Vehicle* v = c->vehicles[i];
    EXPECT_GT(v->body.speed, 20.0f) << i;
    EXPECT_NE(v->segment, startSegments[i]) << i;
    // On the road, near its segment's line.
    EXPECT_LT(pointLineDistanceSquared(v->body.position, v->centre, v->nextCentre), 4.0f * c->roadHalfWidthSq) << i;
  }
  EXPECT_GT(c->frame->raceTime, 4.0f);
}

TEST_F(VehicleTest, TheAutopilotRidesANormalRaceToTheScoreboard) {
  setenv("ORV_AUTOPILOT", "1", 1);
  GameCanvas* c = race();
  unsetenv("ORV_AUTOPILOT");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->player->selfDriving, 1);
  EXPECT_EQ(c->laps, 2);  // still a normal race
  EXPECT_EQ(rideToTheEnd(c, 8000), 1);
  c->onTimer();
  drain();
  ASSERT_FALSE(relaunches().empty());
  EXPECT_EQ(relaunches().back(), "ARG:scoreboard/-1.000000,Ring");
}

}  // namespace

// A bike stopped dead at the edge while it was off the ground (on a crest, or lifted by a bump) comes
// down to the ground and is steered back onto the road with the keys, either way round; it is not put
// back where it stopped, in the air, every frame.
TEST_F(VehicleTest, ABikeStoppedAtTheEdgeInTheAirLandsAndIsSteeredBack) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* v = c->player;
  c->raceRunning = 1;
  const float beyond = c->roadHalfWidth + 0.5f;
  for (DWORD steer : {kKeyUp, kKeyDown}) {
    for (BYTE airborne : {0, 1}) {
      SCOPED_TRACE(std::to_string(steer) + (airborne ? " in the air" : " on the ground"));
      putAt(c, v, 60, beyond, 1.0f, 50.0f);
      v->body.airborne = airborne;
      v->body.position.y += airborne ? 0.2f : 0.0f;
      v->body.previousPosition = v->body.position;
      c->keyMask = kKeyLeft;  // the throttle alone: held at the edge
      for (int i = 0; i < 20; ++i) c->update(0.05f);
      EXPECT_EQ(v->offRoad, 1);
      EXPECT_EQ(v->body.airborne, 0);
      c->keyMask = steer | kKeyLeft;
      int frames = 0;
      while (v->offRoad && frames < 100) {
        c->update(0.05f);
        ++frames;
      }
      EXPECT_EQ(v->offRoad, 0) << frames;
      EXPECT_GT(v->body.speed, 10.0f);
    }
  }
  c->keyMask = 0;
}
