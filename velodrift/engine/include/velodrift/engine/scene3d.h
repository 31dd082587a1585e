// The 3-D scene: its nodes, environment record, camera and lights, and the element list that
// every kind of scene keeps (add, find and remove by name).
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/node.h"

class Texture;

// Ambient colour, near and far distances and fog of a 3-D scene.
struct Scene3DEnvironment {
  std::uint32_t ambient = 0;
  float frontClip = 1.0f;
  float backClip = 1000.0f;
  int fog = 0;  // 0: none
};

class Scene3D : public Scene {
 public:
  Scene3D(int x, int y, int width, int height, int backgroundColour, Texture* backgroundTexture);
  ~Scene3D() override;
  Scene3D(const Scene3D&) = delete;
  Scene3D& operator=(const Scene3D&) = delete;

  // Drawing belongs to the 3-D renderer; without one the scene draws nothing.
  void render() override {}
  void* findElement(LPCWSTR elementName) override { return findNode(elementName); }
  void init3D(float zoom, ProgressListener* progress) override { init(zoom, progress); }

  // Sets the camera's viewport for the scale and prepares the meshes of every node, reporting each
  // step to the listener (when given) with the scene's name.
  void init(float scale, ProgressListener* progress);

  // The scene takes the element and names it (at most 64 characters).
  void addNode(LPCWSTR elementName, SceneElement* element);
  // Takes the first element of exactly that name out of the list without destroying it.
  void removeNode(LPCWSTR elementName);
  SceneElement* findNode(LPCWSTR elementName) const;
  Group3D* findGroup(LPCWSTR elementName) const;

  int nodeCount() const { return nodes.count(); }
  SceneElement* nodeAt(int i) const { return static_cast<SceneElement*>(nodes.at(i)); }

  Texture* backgroundTexture;
  PtrVector nodes;  // of SceneElement, owned
  Scene3DEnvironment* environment;
  Camera* camera;
  PtrVector lights;  // not owned
};
