/*
 * Sets up and draws a scene of 3-D groups seen through a camera, with lights and an environment.
 * Construction makes the environment, the camera and the renderer. Once the content is added, init
 * sizes the camera's viewport, prepares the meshes, and has the renderer build lights and set up
 * fog, reporting progress along the way. Later size changes go to both the render target and the
 * camera.
 */
#include "velodrift/engine/scene3d.h"

#include "compat/base/wtext.h"
#include "velodrift/engine/renderer3d.h"

namespace velodrift::engine {

Light::Light(const Vector3& dir, std::uint32_t colour) : direction(dir), diffuse(colour), specular(colour) {
  direction.normalize();
}

Scene3D::Scene3D(int x_, int y_, int width_, int height_, int backgroundColour, Texture* backgroundTexture)
    : Scene(kScene3D, x_, y_, width_, height_, backgroundColour, backgroundTexture),
      environment(new Scene3DEnvironment()),
      camera(new Camera(0, 45.0f)) {
  // Both pointers name one object: the base works through renderer, this class through renderer3D.
  // It must be deleted once only.
  renderer3D = new Renderer3D(this);
  renderer = renderer3D;
}

Scene3D::~Scene3D() {
  // The renderer goes before the environment and camera. Clearing the pointer keeps the base
  // destructor from deleting it again.
  delete renderer;
  renderer = nullptr;
  renderer3D = nullptr;
  delete environment;
  delete camera;
}

void Scene3D::render() { renderer3D->render(); }

void Scene3D::resizeTarget(int newWidth, int newHeight) {
  Scene::resizeTarget(newWidth, newHeight);
  // The viewport follows the target's new size, so projection and picture stay in step.
  camera->setViewport(static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
}

// The listener may be null, in which case the same work runs without reports.
void Scene3D::init(float scale, ProgressListener* progress) {
  camera->setViewport(static_cast<unsigned>(width * scale), static_cast<unsigned>(height * scale));
  auto report = [&](LPCWSTR message, int percent) {
    if (progress) progress->report(message, name, percent);
  };
  report(u"Building 3D Models", 50);
  for (int i = nodes.count() - 1; i >= 0; --i) {
    SceneObject* e = nodeAt(i);
    // The kind is checked before the cast, because the list can hold elements that are not 3-D
    // groups.
    if (e->elementKind == Group3D::kElementKind) static_cast<Group3D*>(e)->prepareMeshes();
  }
  report(u"Building 3D Lights", 75);
  renderer3D->buildLights();
  report(u"Building 3D Environment", 95);
  renderer3D->setupFog();
  report(u"Finalizing 3D Initialization", 100);
}

// Returns null when the name belongs to another kind of element, even if a group of the same name
// was added later, since findNode stops at the first match.
Group3D* Scene3D::findGroup(LPCWSTR elementName) const {
  SceneObject* e = findNode(elementName);
  return (e && e->elementKind == Group3D::kElementKind) ? static_cast<Group3D*>(e) : nullptr;
}

void Scene3D::addLight(LPCWSTR lightName, Light* light) {
  orv::base::wstrCopyN(light->name, 65, lightName ? lightName : u"", 64);
  lights.add(light);
}

}  // namespace velodrift::engine
