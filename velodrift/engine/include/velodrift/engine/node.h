// Nodes of the 3-D scene graph: a Group3D holds named meshes and materials under one transform,
// with optional level-of-detail lists; a Chip3D is a group holding one textured rectangle.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/scene_object.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Texture;

class Group3D : public SceneObject {
 public:
  static constexpr int kElementKind = kGroup3D;
  static constexpr int kCopyMeshes = 1;
  static constexpr int kCopyMaterials = 2;
  static constexpr int kCopyLevels = 4;

  Group3D();
  ~Group3D() override;
  Group3D(const Group3D&) = delete;
  Group3D& operator=(const Group3D&) = delete;

  // A new node; mode bits say what is copied (the rest is shared with this node). Copying the
  // materials implies copying the meshes.
  Group3D* clone(int mode) const;
  // The clone when the models held stay within kMaxModelMemory with it, else null (nothing is kept).
  Group3D* cloneWithinBound(int mode) const;

  void setTransform(const Matrix4& matrix);
  void getTransform(Matrix4& out) const;

  void addMesh(LPCWSTR meshName, Mesh* mesh);
  Mesh* findMesh(LPCWSTR meshName) const;
  void addMaterial(LPCWSTR materialName, Material3D* material);
  Material3D* findMaterial(LPCWSTR materialName) const;

  // Level i shows the meshes of nodes[i] (shared with it) beyond (i + 1) x segment of view depth.
  void setLevels(Group3D** nodes, int count, float segment);
  Mesh* findLevelMesh(int level, LPCWSTR meshName) const;

  void prepareMeshes();
  // The box around the meshes whose names occur within includeText (when given) and not within
  // excludeText (when given); outputs untouched when no mesh qualifies.
  void getBounds(Vector3& min, Vector3& max, LPCWSTR includeText, LPCWSTR excludeText) const;
  // Centres the model on the origin and scales it so that its longest half-side becomes r.
  void fitToRadius(float r);

  void setColor(std::uint32_t colour);
  void setLuminous(std::uint32_t colour);
  void setTransparency(int transparency);
  void setReflectivity(int reflectivity);
  void setDetailLevel(int mode);
  void setFlat(bool flat);
  void setWireframe(bool wireframe);
  void setDoubleSided(bool doubleSided);
  void setEnvironmentEnabled(bool enabled);
  void setBillboard(int mode) { billboard = mode; }
  void setMeshNearClip(float nearDistance);

  int meshCount() const { return meshes->count(); }
  Mesh* meshAt(int i) const { return static_cast<Mesh*>(meshes->at(i)); }
  int materialCount() const { return materials->count(); }
  Material3D* materialAt(int i) const { return static_cast<Material3D*>(materials->at(i)); }
  PtrVector* levelList(int level) const { return levels ? levels[level] : nullptr; }

  BYTE environmentEnabled = 1;
  int billboard = 0;  // 0 none, 1 about the vertical axis, 2 facing the viewer
  float radius = 0.0f;
  int cullingPolicy = 0;  // 0 the node as a whole, 1 each mesh
  PtrVector* meshes;      // of Mesh
  PtrVector* materials;   // of Material3D
  PtrVector** levels = nullptr;
  int levelCount = 0;
  float segment = 0.0f;
  Matrix4 transform;

 private:
  bool owns(int bit) const { return !isClone || (cloneFlags & bit) != 0; }
  template <typename F>
  void forEachMaterial(F f) {
    for (int i = 0; i < materialCount(); ++i) f(materialAt(i));
  }
};

class Chip3D : public Group3D {
 public:
  // orientation 2: upright in the plane z = 0; 0: the plane x = 0; anything else: flat in y = 0.
  Chip3D(float radius, float width, float height, int orientation, Texture* texture, Texture* opacityMap);
  Material3D* getMaterial() const { return findMaterial(u"chipMtl"); }
};

}  // namespace velodrift::engine
