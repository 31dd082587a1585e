// The animation records pages make: a texture animator (one material's texture, opacity map and
// environment map frame by frame) and a model animator (a node and the models that stand in for it
// frame by frame). The page keeps them under their names; the game steps them.
#pragma once

#include "compat/base/types.h"

namespace velodrift::engine {

class Group3D;
class Material3D;
class Scene;
class Texture;

class TextureAnimator {
 public:
  // Takes the three arrays of count textures (any may be null: that map does not change); the
  // textures themselves belong to the texture cache.
  TextureAnimator(Material3D* material, int count, Texture** textures, Texture** opacityMaps,
                  Texture** environmentMaps);
  ~TextureAnimator();
  TextureAnimator(const TextureAnimator&) = delete;
  TextureAnimator& operator=(const TextureAnimator&) = delete;

  int currentFrame = 0;
  int frameCount;
  Material3D* material;
  Texture** textures;
  Texture** opacityMaps;
  Texture** environmentMaps;
};

class ModelAnimator {
 public:
  // Frame 0 is the first node; frames 1 .. count - 1 are the count - 1 models given, each placed
  // where the first node is and hidden.
  ModelAnimator(Group3D* first, int count, Group3D** models);
  ~ModelAnimator();
  ModelAnimator(const ModelAnimator&) = delete;
  ModelAnimator& operator=(const ModelAnimator&) = delete;

  // Hands frames 1 .. count - 1 to the scene, named "<first node's name>[ani:<frame>]"; the scene
  // owns them from then on.
  void addToScene(Scene* scene);

  int currentFrame = 0;
  int frameCount;
  Group3D** frames;  // the array is the animator's, the nodes are not
  Group3D* firstNode;
};

}  // namespace velodrift::engine
