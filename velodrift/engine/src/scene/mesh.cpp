/*
 * Builds, copies and prepares meshes, projects and lights their vertices for a frame, and keeps
 * count of the memory that models hold. An atomic total takes the bytes, while a locked table ties
 * each node to its file so that a refusal can name the largest. Mesh::prepare has to run before
 * drawing: it makes the normals, centre and radius that the renderer reads. Within a frame
 * Vertex::transform comes before Vertex::shade, because a vertex that projects has its shaded mark
 * reset there.
 */
#include "velodrift/engine/mesh.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "compat/base/wtext.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/resources.h"

namespace velodrift::engine {

namespace {

std::atomic<long long>& heldModelMemory() {
  // A static inside a function is built on the first call, so objects constructed before main can
  // already be counted.
  static std::atomic<long long> bytes{0};
  return bytes;
}

}  // namespace

// Relaxed order is enough because the total stands alone: no other data is published through it.
long long modelMemory() { return heldModelMemory().load(std::memory_order_relaxed); }

std::u16string tooMuchModelMemory() {
  return orv::base::wstrPrintf(u"the 3-D models held would take more than %lld bytes (%lld MiB at most)",
                               kMaxModelMemory, kMaxModelMemory >> 20);
}

namespace {

struct HeldModel {
  std::u16string path;
  long long bytes = 0;
};

std::mutex& heldModelsLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const void*, HeldModel>& heldModels() {
  static std::unordered_map<const void*, HeldModel> held;
  return held;
}

}  // namespace

void holdModelFile(const void* node, const std::u16string& path, long long bytes) {
  std::lock_guard<std::mutex> hold(heldModelsLock());
  // A node that is entered again replaces its former entry, so its bytes are not listed twice.
  heldModels()[node] = HeldModel{path, bytes};
}

void letGoModelFile(const void* node) {
  std::lock_guard<std::mutex> hold(heldModelsLock());
  heldModels().erase(node);
}

// Names the file that takes the most room. If models of 40 and 25 bytes are held and one of 10 is
// turned down, the file of the 40 is refused; if the new one is at least as large as any held, its
// own path is.
void refuseForModelMemory(LPCWSTR path, long long bytes, const std::u16string& what) {
  HeldModel largest;
  {
    std::lock_guard<std::mutex> hold(heldModelsLock());
    // The entry is copied, so its path stays valid once the lock is released and the node may be
    // let go.
    for (const auto& [node, held] : heldModels())
      if (held.bytes > largest.bytes) largest = held;
  }
  if (largest.bytes > bytes)
    refuseFile(largest.path.c_str(),
               orv::base::wstrPrintf(u"its %lld bytes of 3-D models leave too little room for the other models held "
                                     u"at once (%lld bytes at most together)",
                                     largest.bytes, kMaxModelMemory),
               false);
  else refuseFile(path, what + u" " + tooMuchModelMemory(), false);
}

// The body of add lives in this source, so each type that is tallied needs its own instantiation
// below or the program will not link.
template <typename T>
void ModelTally<T>::add(long long bytes) {
  heldModelMemory().fetch_add(bytes, std::memory_order_relaxed);
}
template struct ModelTally<Vertex>;
template struct ModelTally<Face>;
template struct ModelTally<Mesh>;
template struct ModelTally<Material3D>;

// View position, screen position and depth are not carried over: the copy needs its own transform
// before it is drawn.
Vertex* Vertex::clone() const {
  Vertex* c = new Vertex(position.x, position.y, position.z);
  c->normal = normal;
  c->u = u;
  c->v = v;
  c->owner = owner;
  c->shaded = shaded;
  return c;
}

// Outside a mesh pass the view position is worked out from the model position. With inMesh set it
// is taken as given, which is how the vertices made by nearIntersect get projected without being
// moved again.
void Vertex::transform(const VertexFrame& frame) {
  if (!frame.inMesh) {
    frame.meshView.transformPointFixed(position, viewPosition);
    behindNear = viewPosition.z < frame.nearDistance ? 1 : 0;
    // Leaving here keeps points at or behind the eye away from the division by z. The code is 16
    // alone, so a face with all three corners behind is turned away by prepareFace.
    if (behindNear) {
      clipCode = 16;
      return;
    }
  } else {
    behindNear = 0;
  }
  const float k = frame.camera->projectionScale / viewPosition.z;
  const float cx = static_cast<float>(frame.camera->centerX);
  const float cy = static_cast<float>(frame.camera->centerY);
  const float x = viewPosition.x * k;
  const float y = viewPosition.y * k;
  float sx, sy;
  // Screen y grows downwards, hence the minus in the upright case. With centre (100, 50), x = 10
  // and y = 5, orientation 0 gives (110, 45), 1 gives (95, 40) and any other (105, 60).
  if (frame.orientation == 0) {
    sx = cx + x;
    sy = cy - y;
  } else if (frame.orientation == 1) {
    sx = cx - y;
    sy = cy - x;
  } else {
    sx = cx + y;
    sy = cy + x;
  }
  auto clampScreen = [](float s) { return s < -4096.0f ? -4096.0f : (s > 4095.0f ? 4095.0f : s); };
  // The bound is applied while the value is still a float, because a point near the eye can
  // project beyond the range of int.
  screenX = static_cast<int>(clampScreen(sx));
  screenY = static_cast<int>(clampScreen(sy));
  // Beyond 32767 units the 16.16 depth no longer fits: it stays at the farthest value it can hold.
  depth = truncateToInt(viewPosition.z * 65536.0f);
  // One bit for each side: 1 left, 2 right, 4 above, 8 below, 16 near, 32 far. prepareFace drops a
  // face whose corners share a bit: codes 1, 5 and 9 share bit 1 and are dropped, while 1, 2 and 4
  // share none and stay.
  int code = 0;
  if (screenX < 0) {
    code |= 1;
  } else if (screenX > frame.targetWidth) {
    code |= 2;
  }
  if (screenY < 0) {
    code |= 4;
  } else if (screenY > frame.targetHeight) {
    code |= 8;
  }
  if (viewPosition.z < frame.nearDistance) {
    code |= 16;
  } else if (frame.farClip && viewPosition.z > frame.farDistance) {
    code |= 32;
  }
  clipCode = static_cast<BYTE>(code);
  shaded = 0;
}

void Vertex::shade(const VertexFrame& frame) {
  const Material3D* m = owner ? owner->material : nullptr;
  if (!m) {
    shaded = 1;
    return;
  }
  if (m->shadingMode != 1 && !m->flat) {
    const FixedPointFormat& f = fixedPointFormat();
    // A face of a damaged model (far or non-finite corners) may have a normal of NaN: it lights as none.
    const std::int64_t nx = truncateToInt(normal.x * f.scale);
    const std::int64_t ny = truncateToInt(normal.y * f.scale);
    const std::int64_t nz = truncateToInt(normal.z * f.scale);
    const std::int32_t* G = frame.meshWorld.fixed;
    // Normal and matrix each carry the fraction bits, so the product is shifted by twice as many.
    // A world x of 1 becomes 254, 0 becomes 127 and -1 becomes 0; lightV does the same with world
    // y. The 64-bit operands leave room for the factor 127.
    lightU = static_cast<int>(((nx * G[0] + ny * G[1] + nz * G[2]) * 127) >> (2 * f.fractionBits)) + 127;
    lightV = static_cast<int>(((nx * G[4] + ny * G[5] + nz * G[6]) * 127) >> (2 * f.fractionBits)) + 127;
  }
  if (!m->texture && !m->opacityMap) {
    shaded = 1;
    return;
  }
  float a = u;
  float b = v;
  if (m->rotation != 0.0f) {
    const float du = u - 0.5f;
    const float dv = v - 0.5f;
    a = m->rotationCos * du + m->rotationSin * dv - 0.5f;
    b = m->rotationCos * dv - m->rotationSin * du - 0.5f;
  }
  // A model's texture coordinates are whatever its file holds: far ones stop at the integer range.
  texelU = truncateToInt((m->uOffset + a) * frame.textureWidth);
  texelV = truncateToInt((m->vOffset + b) * frame.textureHeight);
  shaded = 1;
}

Face::Face(int i0, int i1, int i2, Mesh* mesh, bool temp) : owner(mesh), temporary(temp ? 1 : 0), index{i0, i1, i2} {}

Face* Face::clone() const {
  Face* c = new Face(index[0], index[1], index[2], owner, temporary != 0);
  return c;
}

Mesh::Mesh() {
  name[0] = 0;
  materialName[0] = 0;
}

// The mesh owns its vertices, its faces and the material it made for itself. Any other material is
// only referred to and must be freed elsewhere.
Mesh::~Mesh() {
  for (int i = 0; i < vertices.count(); ++i) delete vertexAt(i);
  for (int i = 0; i < faces.count(); ++i) delete faceAt(i);
  delete madeMaterial_;
}

void Mesh::setName(LPCWSTR text) { orv::base::wstrCopyN(name, 65, text ? text : u"", 64); }
void Mesh::setMaterialName(LPCWSTR text) { orv::base::wstrCopyN(materialName, 65, text ? text : u"", 64); }

Mesh* Mesh::clone() const {
  Mesh* c = new Mesh();
  c->radius = radius;
  c->nearOverride = nearOverride;
  c->farOverride = farOverride;
  c->centre = centre;
  c->size = size;
  orv::base::wstrCopy(c->name, 65, name);
  orv::base::wstrCopy(c->materialName, 65, materialName);
  c->prepared = prepared;
  c->segmentVisible = segmentVisible;
  c->visible = visible;
  c->environment = environment;
  if (material && material == madeMaterial_) {
    // A material the mesh made for itself must not outlive its maker in another mesh.
    c->madeMaterial_ = madeMaterial_->clone();
    c->material = c->madeMaterial_;
  } else {
    c->material = material;
  }
  c->ownMatrix.copy(ownMatrix);
  for (int i = 0; i < vertices.count(); ++i) c->appendVertex(vertexAt(i)->clone());
  for (int i = 0; i < faces.count(); ++i) c->appendFace(faceAt(i)->clone());
  return c;
}

Vertex* Mesh::addVertex(float x, float y, float z) {
  Vertex* v = new Vertex(x, y, z);
  appendVertex(v);
  return v;
}

Vertex* Mesh::addVertexUV(float x, float y, float z, float u, float v) {
  Vertex* vx = addVertex(x, y, z);
  vx->setTexCoords(u, v);
  return vx;
}

void Mesh::appendVertex(Vertex* vertex) {
  // A cloned vertex still names the source mesh. Resetting the owner makes it shade with this
  // mesh's material; appendFace does so for faces, whose corners are looked up through the owner.
  vertex->owner = this;
  vertices.add(vertex);
}

Face* Mesh::addFace(int i0, int i1, int i2) {
  Face* f = new Face(i0, i1, i2, this, false);
  faces.add(f);
  return f;
}

void Mesh::appendFace(Face* face) {
  face->owner = this;
  faces.add(face);
}

// Gives null for an index outside the list, which includes the negative ones that queueFace gives
// to corners made at the near plane.
Vertex* Mesh::faceVertex(const Face* face, int corner) const {
  int i = face->index[corner];
  return (i >= 0 && i < vertices.count()) ? vertexAt(i) : nullptr;
}

void Mesh::getBounds(Vector3& min, Vector3& max) const {
  // Without vertices min and max keep whatever the caller put in them.
  if (vertices.count() == 0) return;
  min = vertexAt(0)->position;
  max = min;
  for (int i = 1; i < vertices.count(); ++i) {
    const Vector3& p = vertexAt(i)->position;
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
  }
}

void Mesh::prepare() {
  if (prepared) return;
  if (!material) {
    madeMaterial_ = new Material3D();
    material = madeMaterial_;
  }
  // A face naming a vertex outside the list (a damaged model) keeps a zero normal and adds nothing
  // to the vertex normals.
  for (int i = 0; i < faces.count(); ++i) {
    Face* f = faceAt(i);
    Vertex* p = faceVertex(f, 0);
    Vertex* q = faceVertex(f, 1);
    Vertex* r = faceVertex(f, 2);
    if (p && q && r) {
      f->normal.triangleNormal(p->position, q->position, r->position);
    } else {
      f->normal.clear();
    }
  }
  // For smooth shading a vertex normal is the normalised sum of the normals of the faces that use
  // it. The sums must start from zero.
  if (material->shadingMode != 1 && !material->flat) {
    for (int i = 0; i < vertices.count(); ++i) vertexAt(i)->normal.clear();
    for (int i = 0; i < faces.count(); ++i) {
      Face* f = faceAt(i);
      for (int c = 0; c < 3; ++c) {
        if (Vertex* v = faceVertex(f, c)) v->normal.add(f->normal);
      }
    }
    for (int i = 0; i < vertices.count(); ++i) {
      Vector3& n = vertexAt(i)->normal;
      // A vertex that no sound face uses keeps a zero normal instead of being divided by zero
      // length.
      if (n.lengthSquared() > 0.0f) n.normalize();
    }
  }
  Vector3 min, max;
  getBounds(min, max);
  size.subtract(max, min);
  float longest = size.x;
  if (size.y > longest) longest = size.y;
  if (size.z > longest) longest = size.z;
  // Half the longest side: a box of 4 by 2 by 6 gets radius 3.
  radius = longest / 2.0f;
  centre.sum(min, max);
  centre.scale(0.5f);
  prepared = 1;
}

}  // namespace velodrift::engine
