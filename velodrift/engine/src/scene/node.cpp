/*
 * Groups meshes and materials under one placement, with further mesh lists for distance, and
 * copies, measures, scales and frees them. A clone shares each list with its source unless the
 * mode asks for a copy, and the destructor asks for each list whether this node owns it. A source
 * must therefore outlive the clones that share its lists. The colour and shading setters work on
 * the materials themselves, so a change shows on every mesh that uses the same material.
 */
#include "velodrift/engine/node.h"

#include <cmath>

#include "compat/base/wtext.h"

namespace velodrift::engine {

namespace {

// A null b matches nothing, so the find methods return null when asked for a null name.
bool nameIs(LPCWSTR a, LPCWSTR b) { return b && orv::base::wstrCmp(a, b) == 0; }

// An empty name occurs within every text.
bool occursIn(LPCWSTR name, LPCWSTR text) { return orv::base::wstrStr(text, name) != nullptr || name[0] == 0; }

void widen(Vector3& min, Vector3& max, const Vector3& lo, const Vector3& hi) {
  if (lo.x < min.x) min.x = lo.x;
  if (lo.y < min.y) min.y = lo.y;
  if (lo.z < min.z) min.z = lo.z;
  if (hi.x > max.x) max.x = hi.x;
  if (hi.y > max.y) max.y = hi.y;
  if (hi.z > max.z) max.z = hi.z;
}

void destroyMeshList(PtrVector* list) {
  for (int i = 0; i < list->count(); ++i) delete static_cast<Mesh*>(list->at(i));
  delete list;
}

}  // namespace

Group3D::Group3D() : meshes(new PtrVector()), materials(new PtrVector()) { elementKind = kElementKind; }

Group3D::~Group3D() {
  letGoModelFile(this);
  if (owns(kCopyMeshes)) destroyMeshList(meshes);
  if (owns(kCopyMaterials)) {
    for (int i = 0; i < materialCount(); ++i) delete materialAt(i);
    delete materials;
  }
  if (owns(kCopyLevels) && levels) {
    for (int l = 0; l < levelCount; ++l) destroyMeshList(levels[l]);
    delete[] levels;
  }
}

Group3D* Group3D::clone(int mode) const {
  // The link to a material sits in the mesh, so copied materials need copied meshes to point at
  // them; otherwise the source's meshes would have to be changed.
  if (mode & kCopyMaterials) mode |= kCopyMeshes;
  Group3D* c = new Group3D();
  c->isClone = 1;
  c->cloneFlags = mode;
  orv::base::wstrCopy(c->name, 65, name);
  c->environmentEnabled = environmentEnabled;
  c->visible = visible;
  c->billboard = billboard;
  c->cullingPolicy = cullingPolicy;
  c->radius = radius;
  c->transform.copy(transform);
  c->levelCount = levelCount;
  c->segment = segment;

  if (mode & kCopyMeshes) {
    for (int i = 0; i < meshCount(); ++i) c->meshes->add(meshAt(i)->clone());
  } else {
    // The constructor has already made an empty list, which must go before the shared one takes
    // its place.
    delete c->meshes;
    c->meshes = meshes;
  }
  if (mode & kCopyMaterials) {
    for (int i = 0; i < materialCount(); ++i) c->materials->add(materialAt(i)->clone());
    for (int i = 0; i < meshCount(); ++i) {
      Mesh* source = meshAt(i);
      Mesh* copy = c->meshAt(i);
      if (!source->material) continue;
      // Both material lists have the same order, so the position in the source's list finds the
      // matching copy.
      int at = materials->indexOf(source->material);
      if (at >= 0) {
        copy->material = c->materialAt(at);
      } else if (copy->material == source->material) {
        // A material that is not in the list was not copied, and the clone drops it rather than
        // share it. One that the mesh made for itself was already cloned by Mesh::clone, so the
        // pointers differ and it stays.
        copy->material = nullptr;
      }
    }
  } else {
    delete c->materials;
    c->materials = materials;
  }
  if ((mode & kCopyLevels) && levels) {
    c->levels = new PtrVector*[levelCount];
    for (int l = 0; l < levelCount; ++l) {
      c->levels[l] = new PtrVector();
      for (int i = 0; i < levels[l]->count(); ++i) c->levels[l]->add(static_cast<Mesh*>(levels[l]->at(i))->clone());
    }
  } else {
    // Without the flag even the array of levels is shared, not just the meshes in it.
    c->levels = levels;
  }
  return c;
}

// The bound is tested twice because the cost of a copy shows in the tally only once it is made. A
// copy that goes over is deleted again, so callers must expect null.
Group3D* Group3D::cloneWithinBound(int mode) const {
  if (modelMemory() >= kMaxModelMemory) return nullptr;
  Group3D* c = clone(mode);
  if (modelMemory() <= kMaxModelMemory) return c;
  delete c;
  return nullptr;
}

void Group3D::setTransform(const Matrix4& matrix) { transform.copy(matrix); }
void Group3D::getTransform(Matrix4& out) const { out.copy(transform); }

void Group3D::addMesh(LPCWSTR meshName, Mesh* mesh) {
  mesh->setName(meshName);
  meshes->add(mesh);
}

Mesh* Group3D::findMesh(LPCWSTR meshName) const {
  for (int i = 0; i < meshCount(); ++i) {
    // Where names repeat, the first in the list is found.
    if (nameIs(meshAt(i)->name, meshName)) return meshAt(i);
  }
  return nullptr;
}

void Group3D::addMaterial(LPCWSTR materialName, Material3D* material) {
  material->setName(materialName);
  materials->add(material);
}

Material3D* Group3D::findMaterial(LPCWSTR materialName) const {
  for (int i = 0; i < materialCount(); ++i) {
    if (nameIs(materialAt(i)->name, materialName)) return materialAt(i);
  }
  return nullptr;
}

// drawNode uses levels[0] from one segment distance on: with segment 100 and a centre 250 deep it
// counts 2 steps and takes levels[1]. Beyond the last level the last one stays in use.
void Group3D::setLevels(Group3D** nodes, int count, float segmentDistance) {
  levelCount = count;
  segment = segmentDistance;
  levels = new PtrVector*[count];
  for (int l = 0; l < count; ++l) {
    levels[l] = new PtrVector();
    for (int i = 0; i < nodes[l]->meshCount(); ++i) {
      Mesh* mesh = nodes[l]->meshAt(i);
      // The setters reach materials through this node's list, so those of the levels join it, one
      // for each name.
      if (mesh->material && !findMaterial(mesh->material->name)) {
        Material3D* m = nodes[l]->findMaterial(mesh->material->name);
        if (m) materials->add(m);
      }
      levels[l]->add(mesh);
    }
  }
}

Mesh* Group3D::findLevelMesh(int level, LPCWSTR meshName) const {
  if (!levels || level < 0 || level >= levelCount) return nullptr;
  PtrVector* list = levels[level];
  for (int i = 0; i < list->count(); ++i) {
    Mesh* m = static_cast<Mesh*>(list->at(i));
    if (nameIs(m->name, meshName)) return m;
  }
  return nullptr;
}

void Group3D::prepareMeshes() {
  for (int i = meshCount() - 1; i >= 0; --i) meshAt(i)->prepare();
  if (!levels) return;
  for (int l = 0; l < levelCount; ++l) {
    // A mesh that is already prepared returns at once, so one that appears in several lists does
    // no harm here.
    for (int i = 0; i < levels[l]->count(); ++i) static_cast<Mesh*>(levels[l]->at(i))->prepare();
  }
}

// Both texts are searched for the mesh's name. An unnamed mesh passes includeText but is left out
// by any excludeText. If no mesh qualifies, min and max stay as the caller set them.
void Group3D::getBounds(Vector3& min, Vector3& max, LPCWSTR includeText, LPCWSTR excludeText) const {
  bool first = true;
  for (int i = 0; i < meshCount(); ++i) {
    Mesh* m = meshAt(i);
    if (includeText && !occursIn(m->name, includeText)) continue;
    if (excludeText && occursIn(m->name, excludeText)) continue;
    // A mesh without vertices would leave lo and hi at their starting values and stretch the box
    // to a point the model does not have.
    if (m->vertexCount() == 0) continue;
    Vector3 lo, hi;
    m->getBounds(lo, hi);
    if (first) {
      min = lo;
      max = hi;
      first = false;
    } else {
      widen(min, max, lo, hi);
    }
  }
}

// Moves the middle of the box to the origin and scales the vertices in place, so clones that share
// these meshes change too. It belongs before prepareMeshes, since a prepared mesh does not work
// out its centre and radius again.
void Group3D::fitToRadius(float r) {
  if (meshCount() == 0) return;
  Vector3 min, max;
  getBounds(min, max, nullptr, nullptr);
  Vector3 c;
  c.sum(min, max);
  c.scale(0.5f);
  Vector3 side;
  side.subtract(max, min);
  float h = side.x;
  if (side.y > h) h = side.y;
  if (side.z > h) h = side.z;
  h /= 2.0f;
  // A model without extent (or no vertices at all) has nothing to scale.
  if (!(h > 0.0f)) return;
  // A box whose longest side is 8 has h = 4; with r = 2 the factor is 1 / (4 / 2) = 0.5.
  const float k = 1.0f / (h / r);
  for (int i = 0; i < meshCount(); ++i) {
    Mesh* m = meshAt(i);
    for (int v = 0; v < m->vertexCount(); ++v) {
      Vector3& p = m->vertexAt(v)->position;
      p.subtractInPlace(c);
      p.scale(k);
    }
  }
}

void Group3D::setColor(std::uint32_t colour) {
  forEachMaterial([&](Material3D* m) { m->colour = colour; });
}
void Group3D::setLuminous(std::uint32_t colour) {
  forEachMaterial([&](Material3D* m) { m->luminousColour = colour; });
}
void Group3D::setTransparency(int transparency) {
  forEachMaterial([&](Material3D* m) { m->transparency = transparency; });
}
void Group3D::setReflectivity(int reflectivity) {
  forEachMaterial([&](Material3D* m) { m->reflectivity = reflectivity; });
}
void Group3D::setDetailLevel(int mode) {
  forEachMaterial([&](Material3D* m) { m->shadingMode = mode; });
}
void Group3D::setFlat(bool flat) {
  forEachMaterial([&](Material3D* m) { m->flat = flat ? 1 : 0; });
}
void Group3D::setWireframe(bool wireframe) {
  forEachMaterial([&](Material3D* m) { m->wireframe = wireframe ? 1 : 0; });
}
void Group3D::setDoubleSided(bool doubleSided) {
  forEachMaterial([&](Material3D* m) { m->doubleSided = doubleSided ? 1 : 0; });
}

void Group3D::setEnvironmentEnabled(bool enabled) {
  environmentEnabled = enabled ? 1 : 0;
  // The renderer reads the node's flag for culling and the far plane; the meshes get a copy of it.
  for (int i = 0; i < meshCount(); ++i) meshAt(i)->environment = environmentEnabled;
}

void Group3D::setMeshNearClip(float nearDistance) {
  // A distance of 0 or less makes drawMesh fall back to the environment's front clip.
  for (int i = 0; i < meshCount(); ++i) meshAt(i)->nearOverride = nearDistance;
}

Chip3D::Chip3D(float chipRadius, float width, float height, int orientation, Texture* texture, Texture* opacityMap) {
  Material3D* material = new Material3D();
  material->texture = texture;
  material->opacityMap = opacityMap;
  const float e = std::fabs(width) / 2.0f;
  const float f = std::fabs(height) / 2.0f;
  Mesh* mesh = new Mesh();
  // Orientation 2 lays the rectangle in the x-y plane, 0 in the y-z plane and any other value in
  // the x-z plane. The corners run round the edge, so the two faces below share the diagonal from
  // 0 to 2.
  if (orientation == 2) {
    mesh->addVertexUV(e, f, 0, 0, 0);
    mesh->addVertexUV(e, -f, 0, 0, 1);
    mesh->addVertexUV(-e, -f, 0, 1, 1);
    mesh->addVertexUV(-e, f, 0, 1, 0);
  } else if (orientation == 0) {
    mesh->addVertexUV(0, f, e, 0, 0);
    mesh->addVertexUV(0, -f, e, 0, 1);
    mesh->addVertexUV(0, -f, -e, 1, 1);
    mesh->addVertexUV(0, f, -e, 1, 0);
  } else {
    mesh->addVertexUV(e, 0, f, 0, 0);
    mesh->addVertexUV(e, 0, -f, 0, 1);
    mesh->addVertexUV(-e, 0, -f, 1, 1);
    mesh->addVertexUV(-e, 0, f, 1, 0);
  }
  mesh->addFace(0, 1, 2);
  mesh->addFace(0, 2, 3);
  mesh->material = material;
  addMaterial(u"chipMtl", material);
  addMesh(u"chip", mesh);
  // A chipRadius of 0.5 keeps the given size: for 2 by 1 half the longest side is 1, and 2 * 0.5
  // asks for 1.
  fitToRadius((width > height ? width : height) * chipRadius);
  radius = chipRadius;
  material->flat = 1;
  // Without this prepareFace would drop the chip whenever its back is turned to the camera.
  material->doubleSided = 1;
}

}  // namespace velodrift::engine
