// The 2-D shape scene (scene kind 1): groups of textured shapes, drawn each frame by its
// Scene2DRenderer through the QuadRasterizer, scaled by the canvas's zoom.
#pragma once

#include <memory>

#include "compat/base/types.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/scene.h"
#include "velodrift/engine/shape2d.h"

namespace velodrift::engine {

class Scene2D;

class Scene2DRenderer : public Renderer {
 public:
  // No target or rasteriser until the canvas gives them.
  explicit Scene2DRenderer(Scene2D* scene) : scene_(scene) {}
  ~Scene2DRenderer() override;

  // Takes the quadrilateral rasteriser it draws with.
  void setQuadRasterizer(QuadRasterizer* rasterizer) override;
  QuadRasterizer* getQuadRasterizer() const { return raster_.get(); }

  // Nothing before the canvas gave a target and a rasteriser. The background, then every visible
  // shape of every visible group, its points projected with the group's transform at the zoom; a
  // quad is drawn when its shape has a material and its four corners are not all beyond one edge of
  // the target. Then the target is presented at the scene's place.
  void render() override;

 private:
  Scene2D* scene_;
  std::unique_ptr<QuadRasterizer> raster_;
};

class Scene2D : public Scene {
 public:
  Scene2D(int x, int y, int width, int height, int backgroundColour, Texture* backgroundTexture);

  void render() override { renderer->render(); }

  // Names the group (at most 64 characters) and takes it.
  void addGroup2D(LPCWSTR groupName, Group2D* group) { addNode(groupName, group); }
  Group2D* findGroup2D(LPCWSTR groupName) const { return static_cast<Group2D*>(findNode(groupName)); }
  Group2D* groupAt(int i) const { return static_cast<Group2D*>(nodeAt(i)); }
};

}  // namespace velodrift::engine
