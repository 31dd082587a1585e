// 3-D scenes built in code for the renderer's tests and benchmarks: textures painted pixel by pixel,
// boxes and quads wound to be seen from outside, the golden scene and a race-like scene. No model or
// picture file is read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

// A power-of-two 32-bit texture of side x side texels in cells x cells squares of two colours.
Texture* makeCheckerTexture(int side, int cells, std::uint32_t a, std::uint32_t b);
// A disc of `inside` on `outside` (texture side x side); as an opacity map, white inside and black
// (the default key colour) outside cuts the disc out.
Texture* makeDiscTexture(int side, std::uint32_t inside, std::uint32_t outside);

// Appends the quad p0 p1 p2 p3 (corners in order round the quad, texture coordinates (0, 0),
// (1, 0), (1, 1), (0, 1)) as two faces that the renderer shows to a viewer on the side `outward`
// points to.
void addQuad(Mesh* mesh, const Vector3 corners[4], const Vector3& outward);
// A box centred on the origin with sides size, each side cut into divisions x divisions quads,
// seen from outside (2 x 6 x divisions^2 faces).
Mesh* makeBox(const Vector3& size, int divisions);
// A group of one mesh with one material, which the group owns; its culling radius reaches the
// mesh's farthest vertex from the group's origin.
Group3D* makeGroup(Mesh* mesh, Material3D* material);

// A scene with the textures and lights it uses; the scene goes first when it is destroyed.
struct FixtureScene {
  std::vector<std::unique_ptr<Texture>> textures;
  std::vector<std::unique_ptr<Light>> lights;
  std::unique_ptr<Scene3D> scene;

  Texture* keep(Texture* texture);
  Light* keep(Light* light);
};

// The golden scene, 240 x 320 at (x, y): a textured ground that reaches behind the camera (so
// its nearest faces cross the near plane), a lit cube, a camera-facing chip cut out by its opacity
// map, a transparent pane, one light with an ambient colour, and fog. Not yet initialised.
std::unique_ptr<FixtureScene> buildGoldenScene(int x, int y);
// A race-like scene of 240 x 320: a road strip of 60 segments of 14 faces (one mesh each, culled
// mesh by mesh), four box bikes of 300 faces, 20 camera-facing chips beside the road, fog.
std::unique_ptr<FixtureScene> buildRaceScene();

// What the canvas does when a scene joins a page, without a window: the renderer gets a target of
// the scene's size times the zoom over the back buffer (drawing straight into it when the scene
// sits at 0, 0 and fills it) and a Rasterizer; then the scene is initialised for the zoom.
void attachScene(Scene3D& scene, Image* backBuffer, float zoom);

}  // namespace velodrift::engine
