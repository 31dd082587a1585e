// The renderer base: the render target it owns and the scan converters it does not draw with.
#include "velodrift/engine/renderer.h"

#include "velodrift/engine/raster.h"
#include "velodrift/engine/render_target.h"

namespace velodrift::engine {

Renderer::~Renderer() { delete target; }

void Renderer::setTarget(RenderTarget* newTarget) {
  if (newTarget == target) return;
  delete target;
  target = newTarget;
}

void Renderer::resizeTarget(int width, int height) {
  if (target) target->resize(width, height);
}

void Renderer::setRasterizer(Rasterizer* rasterizer) { delete rasterizer; }

void Renderer::setQuadRasterizer(QuadRasterizer* rasterizer) { delete rasterizer; }

}  // namespace velodrift::engine
