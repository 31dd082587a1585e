// The base of every kind of scene a page holds (sprites, 2-D shapes, 3-D nodes, native controls):
// its place on the page, its background, its kind and the renderer that draws it, and the
// listener that hears how loading progresses.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/scene_object.h"

namespace velodrift::engine {

class Canvas;
class Image;
class Renderer;
class RenderTarget;
class Texture;

// Receives loading progress: a message, its source and a percentage from 0 to 100.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void report(LPCWSTR message, LPCWSTR source, int percent) = 0;
};

class Scene {
 public:
  enum Type { kSceneSprite = 0, kScene2D = 1, kScene3D = 2, kSceneAWT = 3 };

  Scene() = default;
  // A scene of that kind at that place and size, with that background (a colour 0xRRGGBB or -1, and a
  // picture or null).
  Scene(int kind, int x, int y, int width, int height, int backgroundColour, Texture* backgroundTexture);
  // Destroys the renderer (and with it the render target and the scan converter it was given),
  // then every element.
  virtual ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Draws the scene through its renderer into its render target and presents it.
  virtual void render() = 0;
  // The image of the scene's render target (null before the canvas gave it one).
  virtual Image* renderImage();
  // The canvas's zoom changed: the render target takes the new size.
  virtual void resizeTarget(int newWidth, int newHeight);
  // The element of that name (sprite, 2-D group or 3-D node by the scene's kind), else null.
  virtual void* findElement(LPCWSTR elementName) { return findNode(elementName); }
  // A 3-D scene prepares itself for the zoom, reporting progress to the sink.
  virtual void init3D(float zoom, ProgressListener* progress) { (void)zoom, (void)progress; }

  // Hands the renderer (when the scene has one) a render target of the scene's size times the zoom
  // over the back buffer, drawing straight into it when the scene sits at 0, 0, with the scene's
  // background; and the scan converter of the scene's kind: a Rasterizer for a 3-D scene, a
  // QuadRasterizer for a 2-D scene, none for sprites.
  void attachTarget(Image* backBuffer, float zoom);
  // The element list every kind of scene keeps (sprites, 2-D groups, 3-D nodes or native controls).
  // The scene takes the element and names it (at most 64 characters).
  void addNode(LPCWSTR elementName, SceneObject* element);
  // Takes the first element of exactly that name out of the list without destroying it.
  void removeNode(LPCWSTR elementName);
  // The first element of exactly that name; null when none or when the name is null.
  SceneObject* findNode(LPCWSTR elementName) const;
  int nodeCount() const { return nodes.count(); }
  SceneObject* nodeAt(int i) const { return static_cast<SceneObject*>(nodes.at(i)); }

  // Null for a scene that draws nothing of its own (native controls).
  Renderer* getRenderer() const { return renderer; }
  // The renderer's target; null without a renderer or before the canvas gave it one.
  RenderTarget* getRenderTarget() const;

  bool visible = true;
  int type = kSceneSprite;
  Canvas* canvas = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  int bkgColor = -1;              // 0xRRGGBB, -1 for none
  Texture* bkgTexture = nullptr;  // stretched over the target when set; not owned
  Renderer* renderer = nullptr;   // made by the scene kind, destroyed with the scene
  WCHAR name[65] = {};
  PtrVector nodes;  // of SceneObject, owned
};

}  // namespace velodrift::engine
