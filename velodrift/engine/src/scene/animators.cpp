/*
 * Sets up and frees the frame lists behind animated textures and animated models. The frames of a
 * model take the placement of the first and start hidden, and addToScene later enters them in the
 * scene under numbered names.
 */
#include "velodrift/engine/animators.h"

#include "compat/base/wtext.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/scene.h"

namespace velodrift::engine {

TextureAnimator::TextureAnimator(Material3D* m, int count, Texture** t, Texture** o, Texture** e)
    : frameCount(count), material(m), textures(t), opacityMaps(o), environmentMaps(e) {}

TextureAnimator::~TextureAnimator() {
  delete[] textures;
  delete[] opacityMaps;
  delete[] environmentMaps;
}

ModelAnimator::ModelAnimator(Group3D* first, int count, Group3D** models)
    : frameCount(count), frames(new Group3D*[count > 0 ? count : 1]), firstNode(first) {
  frames[0] = first;
  for (int i = 1; i < count; ++i) {
    // With count 3, models[0] and models[1] become frames 1 and 2, so models must hold count - 1
    // nodes.
    frames[i] = models[i - 1];
    frames[i]->setTransform(first->transform);
    frames[i]->visible = 0;
  }
}

ModelAnimator::~ModelAnimator() { delete[] frames; }

void ModelAnimator::addToScene(Scene* scene) {
  for (int i = 1; i < frameCount; ++i)
    scene->addNode(orv::base::wstrPrintf(u"%s[ani:%d]", firstNode->name, i).c_str(), frames[i]);
}

}  // namespace velodrift::engine
