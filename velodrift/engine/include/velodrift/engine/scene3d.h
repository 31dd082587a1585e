// The 3-D scene: its nodes (the scene's element list), environment record, camera and lights.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/raster.h"

namespace velodrift::engine {

class Renderer3D;
class Texture;

// Ambient colour, near and far distances and fog of a 3-D scene. The record owns its fog.
struct Scene3DEnvironment {
  Scene3DEnvironment() = default;
  ~Scene3DEnvironment() { delete fog; }
  Scene3DEnvironment(const Scene3DEnvironment&) = delete;
  Scene3DEnvironment& operator=(const Scene3DEnvironment&) = delete;

  std::uint32_t ambient = 0;
  float frontClip = 1.0f;
  float backClip = 1000.0f;
  RasterFog* fog = nullptr;  // null: none
};

// A directional light of a 3-D scene, read by the renderer's light tables.
struct Light {
  // The direction is normalised; diffuse and specular colours are both the colour given.
  Light(const Vector3& dir, std::uint32_t colour);

  WCHAR name[65] = {};
  Vector3 direction;
  std::uint32_t diffuse;
  std::uint32_t specular;
  int specularIntensity = 320;
  int shininess = 120;
};

class Scene3D : public Scene {
 public:
  // The scene with its Renderer3D; the canvas gives the renderer its target and rasteriser.
  Scene3D(int x, int y, int width, int height, int backgroundColour, Texture* backgroundTexture);
  ~Scene3D() override;
  Scene3D(const Scene3D&) = delete;
  Scene3D& operator=(const Scene3D&) = delete;

  // One frame through the renderer (nothing before the canvas gave it a target and a rasteriser).
  void render() override;
  // The target and the depth buffer take the new size, and the camera's viewport with them.
  void resizeTarget(int newWidth, int newHeight) override;
  void init3D(float zoom, ProgressListener* progress) override { init(zoom, progress); }

  // Sets the camera's viewport for the scale, prepares the meshes of every node, builds the light
  // tables and sets up the fog, reporting each step to the listener (when given) with the scene's
  // name.
  void init(float scale, ProgressListener* progress);
  Renderer3D* getRenderer3D() const { return renderer3D; }

  // The first element of that name when it is a 3-D node, else null.
  Group3D* findGroup(LPCWSTR elementName) const;

  // Names the light (at most 64 characters) and appends it; the scene does not own its lights.
  void addLight(LPCWSTR lightName, Light* light);
  Light* lightAt(int i) const { return static_cast<Light*>(lights.at(i)); }

  Scene3DEnvironment* environment;
  Camera* camera;
  PtrVector lights;  // not owned

 private:
  Renderer3D* renderer3D;  // the scene's renderer, owned through the Scene part
};

}  // namespace velodrift::engine
