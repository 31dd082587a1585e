// What a page's objects need kept beside the scenes that hold them: the lights of its 3-D scenes,
// its animators, the shells of its level-of-detail models and the names under which objects were made
// and entered. All of it goes with the page.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/animators.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

struct PageObjects {
  std::vector<std::unique_ptr<Light>> lights;
  std::vector<std::unique_ptr<TextureAnimator>> textureAnimators;
  std::vector<std::unique_ptr<ModelAnimator>> modelAnimators;
  // Level models whose meshes went to a node's levels; they keep the materials those meshes use.
  std::vector<std::unique_ptr<Group3D>> levelShells;
  std::deque<std::u16string> names;  // a deque: the texts stay where they are as names are added
  // The objects the making refused, a box having said why (Canvas::refusedObject).
  std::vector<std::u16string> refused;
  // What the page's files have made so far, copies counted, and the model files they loaded: held to
  // kMaxPageElements and kMaxPageModels.
  int elementsMade = 0;
  int modelsLoaded = 0;

  LPCWSTR keepName(LPCWSTR name) { return names.emplace_back(name ? name : u"").c_str(); }
  void clear() {
    lights.clear();
    textureAnimators.clear();
    modelAnimators.clear();
    levelShells.clear();
    names.clear();
    refused.clear();
    elementsMade = 0;
    modelsLoaded = 0;
  }
};

}  // namespace velodrift::engine
