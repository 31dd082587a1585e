// The scene base: its element list, its renderer, the target and scan converter the renderer is
// given, and the target's image.
#include "velodrift/engine/scene.h"

#include "compat/base/wtext.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

// The renderer is left to the constructors of derived scenes, so the methods below test for one
// before using it.
Scene::Scene(int kind, int x_, int y_, int width_, int height_, int backgroundColour, Texture* backgroundTexture)
    : type(kind),
      x(x_),
      y(y_),
      width(width_),
      height(height_),
      bkgColor(backgroundColour),
      bkgTexture(backgroundTexture) {}

// The scene owns its renderer and its elements. Scene3D deletes the renderer earlier and leaves
// null here, which makes this delete do nothing.
Scene::~Scene() {
  delete renderer;
  for (int i = 0; i < nodes.count(); ++i) delete nodeAt(i);
}

// The element must not be null. Duplicate names are accepted, but findNode then reaches just the
// one added first.
void Scene::addNode(LPCWSTR elementName, SceneObject* element) {
  element->setName(elementName);
  nodes.add(element);
}

void Scene::removeNode(LPCWSTR elementName) {
  if (SceneObject* e = findNode(elementName)) nodes.removeItem(e);
}

// Searches in the order of adding and returns the first exact match, or null for a null or unknown
// name.
SceneObject* Scene::findNode(LPCWSTR elementName) const {
  if (!elementName) return nullptr;
  for (int i = 0; i < nodes.count(); ++i) {
    if (orv::base::wstrCmp(nodeAt(i)->name, elementName) == 0) return nodeAt(i);
  }
  return nullptr;
}

RenderTarget* Scene::getRenderTarget() const { return renderer ? renderer->getTarget() : nullptr; }

Image* Scene::renderImage() {
  RenderTarget* target = getRenderTarget();
  return target ? target->image : nullptr;
}

void Scene::resizeTarget(int newWidth, int newHeight) {
  if (renderer) renderer->resizeTarget(newWidth, newHeight);
}

// Needs a renderer and does nothing without one. The target's size is the scene's size times the
// zoom with the fraction dropped, so a width of 33 at zoom 1.5 gives 49.
void Scene::attachTarget(Image* backBuffer, float zoom) {
  if (!renderer) return;
  Image* background = bkgTexture ? bkgTexture->image : nullptr;
  renderer->setTarget(new RenderTarget(backBuffer, static_cast<int>(static_cast<float>(width) * zoom),
                                       static_cast<int>(static_cast<float>(height) * zoom), bkgColor, background,
                                       x == 0 && y == 0));
  // The rasterizer must match the scene's type. A sprite scene gets none, because its renderer
  // draws through a device context.
  if (type == kScene3D) renderer->setRasterizer(new Rasterizer());
  else if (type == kScene2D) renderer->setQuadRasterizer(new QuadRasterizer());
}

}  // namespace velodrift::engine
