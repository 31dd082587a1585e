// The base of the scene renderers (3-D, 2-D shapes, sprites): the render target a renderer draws
// into and the scan converter it draws with. The canvas hands both over when a scene joins the page;
// the renderer owns them from then on and destroys them with itself.
#pragma once

namespace velodrift::engine {

class QuadRasterizer;
class Rasterizer;
class RenderTarget;

class Renderer {
 public:
  Renderer() = default;
  // Destroys the render target (a derived renderer destroys the scan converter it took).
  virtual ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One frame of the scene into the render target, presented at the end.
  virtual void render() = 0;

  // Takes the target, destroying the one before it.
  virtual void setTarget(RenderTarget* newTarget);
  // The target takes a new size (the canvas's zoom changed); nothing without a target.
  virtual void resizeTarget(int width, int height);
  RenderTarget* getTarget() const { return target; }

  // The scan converters, one per kind of renderer: a renderer takes the one it draws with and
  // destroys any other at once, so the canvas may hand each scene the kind its type calls for.
  virtual void setRasterizer(Rasterizer* rasterizer);
  virtual void setQuadRasterizer(QuadRasterizer* rasterizer);

  // Whether faces are drawn by depth (nearest opaque first, farthest transparent first) or in the
  // order of their lists. Renderers that draw no faces ignore it.
  virtual void setDepthSort(bool sorted) { (void)sorted; }

 protected:
  RenderTarget* target = nullptr;  // owned
};

}  // namespace velodrift::engine
