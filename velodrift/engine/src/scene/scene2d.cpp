/*
 * Draws a flat scene of groups, shapes and quads into a render target and presents the result at
 * the scene's place. Each frame projects a shape's points first, then gathers the four corners of
 * each quad from those points and hands them to the rasterizer. The projected values are stored in
 * the points themselves, so the quads can share them. A target and a rasterizer must both be
 * attached before anything is drawn.
 */
#include "velodrift/engine/scene2d.h"

#include "velodrift/engine/render_target.h"

namespace velodrift::engine {

Scene2DRenderer::~Scene2DRenderer() = default;

void Scene2DRenderer::setQuadRasterizer(QuadRasterizer* rasterizer) { raster_.reset(rasterizer); }

void Scene2DRenderer::render() {
  if (!target || !raster_) return;
  raster_->beginFrame(target->image);
  target->drawBackground();
  const Scene2D& scene = *scene_;
  // One factor taken from the widths serves both axes: a target 200 wide for a scene 100 wide
  // gives 2. A scene without width uses 1, which avoids dividing by zero.
  const float s = scene.width > 0 ? static_cast<float>(target->width) / static_cast<float>(scene.width) : 1.0f;
  for (int g = 0; g < scene.nodeCount(); ++g) {
    Group2D* group = scene.groupAt(g);
    if (!group->visible) continue;
    for (int k = 0; k < group->shapeCount(); ++k) {
      Shape2D* shape = group->shapeAt(k);
      if (!shape->visible) continue;
      // All points come before any quad, since quads name points by index and read their projected
      // values.
      for (int i = 0; i < shape->pointCount(); ++i)
        shape->pointAt(i)->project(group->transform, target->width, target->height, s, target->orientation);
      if (!shape->material) continue;
      for (int q = 0; q < shape->quadCount(); ++q) {
        const Quad2D* quad = shape->quadAt(q);
        QuadPoint corners[4];
        // Starts with every bit set and is ANDed with each corner's clip code. A bit that survives
        // means all four corners lie beyond the same edge, so the quad cannot be seen. Two corners
        // off the left and two off the right give 0, and the quad is drawn.
        int shared = 0xFF;
        bool named = true;
        for (int c = 0; c < 4 && named; ++c) {
          const int index = quad->index[c];
          named = index >= 0 && index < shape->pointCount();
          if (!named) break;
          const Point2D* p = shape->pointAt(index);
          corners[c] = QuadPoint{p->screenX, p->screenY, p->texelX, p->texelY};
          shared &= p->clipCode;
        }
        // A quad naming a point the shape lacks is not drawn.
        if (named && shared == 0) raster_->drawQuad(corners, shape->material);
      }
    }
  }
  target->present(scene.x, scene.y, scene.width, scene.height);
}

Scene2D::Scene2D(int x_, int y_, int width_, int height_, int backgroundColour, Texture* backgroundTexture)
    : Scene(kScene2D, x_, y_, width_, height_, backgroundColour, backgroundTexture) {
  renderer = new Scene2DRenderer(this);
}

}  // namespace velodrift::engine
