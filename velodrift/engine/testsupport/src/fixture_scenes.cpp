// Scenes built in code for the renderer's tests and benchmarks.
#include "velodrift/engine/fixture_scenes.h"

#include <algorithm>
#include <cmath>

#include "velodrift/engine/camera.h"

namespace velodrift::engine {

namespace {

constexpr float kPi = 3.14159265f;

// Callers use only which side the normal points to, not its length.
Vector3 facesNormal(const Vector3& p, const Vector3& q, const Vector3& r) {
  Vector3 n;
  n.triangleNormal(p, q, r);
  return n;
}

// Builds a turn about the y axis, then a tilt about the x axis, both in radians, and sets the
// place last so that neither rotation moves it. A tilt of exactly 0 skips the second matrix.
Matrix4 placed(float x, float y, float z, float turnY, float tiltX) {
  Matrix4 m;
  m.rotationY(turnY);
  if (tiltX != 0.0f) {
    AxisAngle a;
    a.set(Vector3(1.0f, 0.0f, 0.0f), tiltX);
    Matrix4 tilt;
    tilt.fromAxisAngle(a);
    m.multiply(tilt);
  }
  m.setTranslationXYZ(x, y, z);
  return m;
}

// The chip borrows both textures: many chips may share one pair, so the caller has to keep the
// textures alive, as the scenes do through FixtureScene::keep.
Chip3D* makeTreeChip(Texture* leaves, Texture* cutout, float width, float height, float radius) {
  auto* chip = new Chip3D(radius, width, height, 2, leaves, cutout);
  chip->getMaterial()->shadingMode = 1;
  chip->setBillboard(2);
  return chip;
}

}  // namespace

Texture* makeCheckerTexture(int side, int cells, std::uint32_t a, std::uint32_t b) {
  Texture* t = Texture::fromColor(side, side, a, true);
  // Whole pixels per cell, so cells must lie between 1 and side; more cells than pixels would make
  // this 0 and the division below fail. With 64 and 8 a cell is 8 pixels: (8, 0) gives 1 + 0, odd,
  // and takes b, while (8, 8) gives 2 and keeps a.
  const int cell = side / cells;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (((x / cell) + (y / cell)) % 2) t->image->setPixel(x, y, b);
  return t;
}

Texture* makeDiscTexture(int side, std::uint32_t inside, std::uint32_t outside) {
  Texture* t = Texture::fromColor(side, side, outside, true);
  // The centre lies between pixels when the side is even: 31.5 for 64, with a radius of 28.8. In
  // row 31 the disc therefore starts at x = 3, leaving a rim of three pixels in the outside
  // colour.
  const float centre = (side - 1) / 2.0f;
  const float r = side * 0.45f;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if ((x - centre) * (x - centre) + (y - centre) * (y - centre) <= r * r) t->image->setPixel(x, y, inside);
  return t;
}

// Adds a flat, convex quad as two triangles that share the diagonal from corner 0 to corner 2. The
// corners must go round the edge, in either direction; outward decides which side is shown.
void addQuad(Mesh* mesh, const Vector3 corners[4], const Vector3& outward) {
  // Each quad brings four vertices of its own, even where it touches a neighbour, so that every
  // quad can span the whole texture from 0 to 1.
  const int first = mesh->vertexCount();
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) mesh->addVertexUV(corners[i].x, corners[i].y, corners[i].z, uv[i][0], uv[i][1]);
  // The renderer shows a face whose normal, (q - p) x (r - q), points away from the viewer.
  if (facesNormal(corners[0], corners[1], corners[2]).dot(outward) < 0.0f) {
    // A ground square takes this branch: corners (0, 0, 0), (3, 0, 0) and (3, 0, 6) give the
    // normal (0, -18, 0), against the outward (0, 1, 0), so the given order already shows the
    // upper side.
    mesh->addFace(first, first + 1, first + 2);
    mesh->addFace(first, first + 2, first + 3);
  } else {
    // Swapping the last two corners of each triangle reverses its winding and turns the shown side
    // round.
    mesh->addFace(first, first + 2, first + 1);
    mesh->addFace(first, first + 3, first + 2);
  }
}

// Builds the six sides, each cut into divisions x divisions squares of two faces: 1 gives 12 faces
// and 5 gives 300. The box is centred on the origin, and divisions of 0 would leave the mesh
// empty.
Mesh* makeBox(const Vector3& size, int divisions) {
  Mesh* mesh = new Mesh();
  const float half[3] = {size.x / 2, size.y / 2, size.z / 2};
  for (int axis = 0; axis < 3; ++axis) {
    // The two axes that span the side, taken in cyclic order: for y (1) they are z (2) and x (0).
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (float sign : {-1.0f, 1.0f}) {
      float out[3] = {0, 0, 0};
      out[axis] = sign;
      const Vector3 outward(out[0], out[1], out[2]);
      for (int i = 0; i < divisions; ++i) {
        for (int j = 0; j < divisions; ++j) {
          Vector3 corners[4];
          const int steps[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
          for (int c = 0; c < 4; ++c) {
            float p[3];
            p[axis] = sign * half[axis];
            // Steps evenly from one edge to the other: a side of length 2 in 5 divisions has
            // corners at -1, -0.6, -0.2 and so on up to 1.
            p[u] = -half[u] + static_cast<float>(steps[c][0]) * (2 * half[u] / static_cast<float>(divisions));
            p[v] = -half[v] + static_cast<float>(steps[c][1]) * (2 * half[v] / static_cast<float>(divisions));
            corners[c].set(p[0], p[1], p[2]);
          }
          // The corners are listed the same way for both signs, so opposite sides need opposite
          // windings; addQuad picks them from outward.
          addQuad(mesh, corners, outward);
        }
      }
    }
  }
  return mesh;
}

Group3D* makeGroup(Mesh* mesh, Material3D* material) {
  auto* group = new Group3D();
  // The radius must reach the farthest vertex from the group's own origin, not from the middle of
  // the mesh. A unit cube gives about 0.87; a mesh built away from the origin gets a larger one.
  for (int i = 0; i < mesh->vertexCount(); ++i)
    group->radius = std::max(group->radius, mesh->vertexAt(i)->position.length());
  mesh->material = material;
  group->addMaterial(u"material", material);
  group->addMesh(u"mesh", mesh);
  return group;
}

// Hands back the same pointer, so a texture can be made, recorded in the fixture and used in one
// expression.
Texture* FixtureScene::keep(Texture* texture) {
  textures.emplace_back(texture);
  return texture;
}

Light* FixtureScene::keep(Light* light) {
  lights.emplace_back(light);
  return light;
}

namespace {

// Where a 240 x 320 scene stands: its place, sky, camera, ambient light, far distance, fog and sun.
struct Stage {
  // The scenes fill this with designated initialisers, which must follow the order of these
  // fields; moving one means moving it in both scenes.
  int x, y;
  int sky;
  Vector3 eye, target;
  std::uint32_t ambient;
  float backClip;
  RasterFog fog;
  Vector3 sun;
  std::uint32_t sunColour;
};

std::unique_ptr<FixtureScene> stage(const Stage& s) {
  auto fixture = std::make_unique<FixtureScene>();
  fixture->scene = std::make_unique<Scene3D>(s.x, s.y, 240, 320, s.sky, nullptr);
  Scene3D& scene = *fixture->scene;
  scene.camera->setPositionV(s.eye);
  scene.camera->setLookAtV(s.target);
  scene.environment->ambient = s.ambient;
  scene.environment->backClip = s.backClip;
  // The environment holds a pointer, and the Stage is a temporary of the caller, so the fog is
  // copied to the heap to outlast it.
  scene.environment->fog = new RasterFog(s.fog);
  scene.addLight(u"sun", fixture->keep(new Light(s.sun, s.sunColour)));
  return fixture;
}

}  // namespace

std::unique_ptr<FixtureScene> buildGoldenScene(int x, int y) {
  auto fixture = stage({.x = x,
                        .y = y,
                        .sky = 0x7090D0,
                        .eye = {0.0f, 2.0f, -2.0f},
                        .target = {0.0f, 0.6f, 8.0f},
                        .ambient = 0x484848,
                        .backClip = 100.0f,
                        .fog = {0xA0B0C0, 14, 40},
                        .sun = {0.3f, -1.0f, 0.5f},
                        .sunColour = 0xFFF0E0});
  Scene3D& scene = *fixture->scene;

  // Ground: 8 x 8 squares from behind the camera to beyond the fog.
  Texture* grass = fixture->keep(makeCheckerTexture(64, 8, 0x4A7A3A, 0x8AAA5A));
  Mesh* ground = new Mesh();
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 8; ++i) {
      // The squares are 3 wide and 6 deep: x runs from -12 to 12 and z from -6 to 42, with the
      // camera at z = -2.
      const float x0 = -12.0f + 3.0f * i, z0 = -6.0f + 6.0f * k;
      const Vector3 corners[4] = {{x0, 0, z0}, {x0 + 3, 0, z0}, {x0 + 3, 0, z0 + 6}, {x0, 0, z0 + 6}};
      addQuad(ground, corners, Vector3(0, 1, 0));
    }
  }
  auto* grassMaterial = new Material3D();
  grassMaterial->texture = grass;
  scene.addNode(u"ground", makeGroup(ground, grassMaterial));

  // A lit cube, flat shaded with specular light, turned and tilted.
  auto* brick = new Material3D();
  brick->colour = 0xC04030;
  brick->flat = 1;
  brick->shadingMode = 3;
  Group3D* cube = makeGroup(makeBox(Vector3(1, 1, 1), 1), brick);
  // A turn of 35 degrees and a tilt of -20, converted to radians for placed().
  cube->setTransform(placed(-0.9f, 0.8f, 7.0f, 35.0f * kPi / 180.0f, -20.0f * kPi / 180.0f));
  scene.addNode(u"cube", cube);

  // A chip that always faces the camera, whatever its own turn, cut out round by its opacity map.
  Texture* leaves = fixture->keep(makeCheckerTexture(64, 4, 0x2E7D32, 0x66BB6A));
  Texture* disc = fixture->keep(makeDiscTexture(64, 0xFFFFFF, 0x000000));
  Chip3D* tree = makeTreeChip(leaves, disc, 64, 64, 0.0125f);
  tree->setTransform(placed(1.3f, 1.0f, 10.0f, 1.0f, 0.0f));
  scene.addNode(u"tree", tree);

  // A transparent pane in front of the cube's right side.
  auto* glass = new Material3D();
  glass->colour = 0x40C0FF;
  glass->transparency = 140;
  glass->shadingMode = 3;
  Mesh* pane = new Mesh();
  const Vector3 paneCorners[4] = {{-0.6f, 0.3f, 5.2f}, {0.6f, 0.3f, 5.2f}, {0.6f, 1.5f, 5.2f}, {-0.6f, 1.5f, 5.2f}};
  // The corners are already in scene coordinates, so the group gets no transform, and outward
  // points back along z to the camera's side.
  addQuad(pane, paneCorners, Vector3(0, 0, -1));
  scene.addNode(u"pane", makeGroup(pane, glass));
  return fixture;
}

std::unique_ptr<FixtureScene> buildRaceScene() {
  auto fixture = stage({.x = 0,
                        .y = 0,
                        .sky = 0x87A8D0,
                        .eye = {0.0f, 3.0f, -8.0f},
                        .target = {0.0f, 1.0f, 30.0f},
                        .ambient = 0x404040,
                        .backClip = 500.0f,
                        .fog = {0xB0C0D0, 150, 450},
                        .sun = {0.4f, -1.0f, 0.3f},
                        .sunColour = 0xFFFFFF});
  Scene3D& scene = *fixture->scene;

  // The road: 60 segments of 7 squares across (14 faces), each its own mesh, culled one by one.
  Texture* asphalt = fixture->keep(makeCheckerTexture(64, 8, 0x505050, 0x707070));
  // Built by hand instead of with makeGroup, since one group holds 60 meshes that share a single
  // material.
  auto* road = new Group3D();
  auto* roadMaterial = new Material3D();
  roadMaterial->texture = asphalt;
  road->addMaterial(u"asphalt", roadMaterial);
  road->cullingPolicy = 1;
  // Set by hand to cover the whole road: its far edge is at z = 590 and its sides at 7, so the
  // farthest corner lies just over 590 from the origin.
  road->radius = 600.0f;
  for (int s = 0; s < 60; ++s) {
    Mesh* segment = new Mesh();
    const float z0 = -10.0f + 10.0f * s;
    for (int i = 0; i < 7; ++i) {
      const float x0 = -7.0f + 2.0f * i;
      const Vector3 corners[4] = {{x0, 0, z0}, {x0 + 2, 0, z0}, {x0 + 2, 0, z0 + 10}, {x0, 0, z0 + 10}};
      addQuad(segment, corners, Vector3(0, 1, 0));
    }
    segment->material = roadMaterial;
    road->addMesh(u"segment", segment);
  }
  scene.addNode(u"track", road);

  // Four box bikes of 300 faces, smooth and shiny.
  const std::uint32_t paints[4] = {0xD03030, 0x3050D0, 0xE0C020, 0x30A040};
  const float spots[4][2] = {{-2.0f, 12.0f}, {2.0f, 20.0f}, {-1.0f, 35.0f}, {3.0f, 50.0f}};
  for (int b = 0; b < 4; ++b) {
    auto* paint = new Material3D();
    paint->colour = paints[b];
    paint->shadingMode = 3;
    Group3D* bike = makeGroup(makeBox(Vector3(0.8f, 1.2f, 2.0f), 5), paint);
    // Replaces the radius from makeGroup, about 1.23 for half-sides of 0.4, 0.6 and 1, with a
    // slightly larger round value.
    bike->radius = 1.3f;
    // A height of 0.6 is half the box's 1.2, so the bikes stand on the road; each is turned 0.2
    // radians further than the one before.
    bike->setTransform(placed(spots[b][0], 0.6f, spots[b][1], 0.2f * b, 0.0f));
    scene.addNode(u"bike", bike);
  }

  // Twenty trees beside the road.
  Texture* leaves = fixture->keep(makeCheckerTexture(64, 4, 0x2E7D32, 0x66BB6A));
  Texture* disc = fixture->keep(makeDiscTexture(64, 0xFFFFFF, 0x000000));
  for (int t = 0; t < 20; ++t) {
    Chip3D* tree = makeTreeChip(leaves, disc, 64, 128, 0.04f);
    tree->radius = 5.2f;
    // Even trees stand on the left and odd ones on the right, 3 units outside the road's edge,
    // from z = 10 to z = 295.
    tree->setTransform(placed(t % 2 ? 10.0f : -10.0f, 5.0f, 10.0f + 15.0f * t, 0.0f, 0.0f));
    scene.addNode(u"tree", tree);
  }
  return fixture;
}

// The target is attached before init runs, and both calls get the same zoom.
void attachScene(Scene3D& scene, Image* backBuffer, float zoom) {
  scene.attachTarget(backBuffer, zoom);
  scene.init(zoom, nullptr);
}

}  // namespace velodrift::engine
