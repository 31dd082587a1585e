// The 3-D renderer's frame: node placement, culling, level of detail, face preparation, near-plane
// clipping, the depth sort and the hand-over of faces to the rasteriser.
#include "velodrift/engine/renderer3d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "velodrift/engine/camera.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

namespace {

using i64 = std::int64_t;

constexpr std::uint32_t kFarthest = 0xFFFFFFFFu;

// A direction of model space turned by the rotation of a fixed-point matrix, in that matrix's
// fixed-point scale. Products and sums are 64-bit: far from the camera they pass 32 bits.
void turnFixed(const Matrix4& matrix, const Vector3& direction, i64 out[3]) {
  const FixedPointFormat& f = fixedPointFormat();
  const float scale = static_cast<float>(f.scale);
  const i64 n[3] = {truncateToInt(direction.x * scale), truncateToInt(direction.y * scale),
                    truncateToInt(direction.z * scale)};
  for (int r = 0; r < 3; ++r) {
    const std::int32_t* row = matrix.fixed + 4 * r;
    out[r] = (row[0] * n[0] + row[1] * n[1] + row[2] * n[2]) >> f.fractionBits;
  }
}

// The kinds of face that leave a vertex behind the near plane: which corner the table turns on
// (the one behind, or the one in front when two are behind).
int loneCorner(const Vertex* const v[3], int behind) {
  const BYTE wanted = behind == 1 ? 1 : 0;
  for (int c = 0; c < 3; ++c)
    if (v[c]->behindNear == wanted) return c;
  return 0;
}

}  // namespace

Renderer3D::Renderer3D(Scene3D* s) : scene(s), camera(s->camera) {
  fitDepthBuffer(s->width, s->height);
  frame.camera = camera;
}

Renderer3D::~Renderer3D() {
  // A frame left between drawNode and drawFaces still holds the faces and vertices it made.
  for (PtrVector* list : {&opaqueFaces, &transparentFaces}) {
    for (int i = 0; i < list->count(); ++i) {
      auto* face = static_cast<Face*>(list->at(i));
      if (face->temporary) delete face;
    }
  }
  for (int i = 0; i < clipVertices.count(); ++i) delete static_cast<Vertex*>(clipVertices.at(i));
  delete lightTables;
}

void Renderer3D::fitDepthBuffer(int width, int height) {
  const std::size_t size = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
  // A buffer that cannot be had leaves none, and the frame draws no faces (beginFrame).
  try {
    depthBuffer.assign(size, kFarthest);
  } catch (const std::bad_alloc&) {
    std::vector<std::uint32_t>().swap(depthBuffer);
  }
}

void Renderer3D::setTarget(RenderTarget* newTarget) {
  Renderer::setTarget(newTarget);
  if (target) fitDepthBuffer(target->width, target->height);
}

void Renderer3D::resizeTarget(int width, int height) {
  Renderer::resizeTarget(width, height);
  if (target) fitDepthBuffer(target->width, target->height);
}

void Renderer3D::setRasterizer(Rasterizer* rasterizer) {
  raster_.reset(rasterizer);
  if (!raster_) return;
  raster_->setClipVertices(&clipVertices);
  if (lightTables) raster_->setLightTables(lightTables->diffuse(), lightTables->specular());
  if (fogSet_) raster_->setFog(scene->environment->fog);
}

void Renderer3D::setDepthSort(bool sorted) {
  sortOpaque = sorted ? 1 : 0;
  sortTransparent = sortOpaque;
}

void Renderer3D::buildLights() {
  if (!lightTables) lightTables = new LightTables();
  lightTables->build(scene->lights, scene->environment->ambient);
  if (raster_) raster_->setLightTables(lightTables->diffuse(), lightTables->specular());
}

void Renderer3D::setupFog() {
  fogSet_ = true;
  if (raster_) raster_->setFog(scene->environment->fog);
}

// --- The frame ------------------------------------------------------------------------------------

void Renderer3D::render() {
  if (!target || !target->image || !raster_) return;
  beginFrame();
  for (int i = 0; i < scene->nodeCount(); ++i) {
    SceneObject* element = scene->nodeAt(i);
    if (!element->visible || element->elementKind != Group3D::kElementKind) continue;
    drawNode(static_cast<Group3D*>(element));
  }
  drawFaces();
  target->present(scene->x, scene->y, scene->width, scene->height);
}

void Renderer3D::beginFrame() {
  if (!target || !target->image || !raster_) return;
  Image* image = target->image;
  // The rasteriser addresses the buffer by the image's rows, whatever image the target holds now.
  const std::size_t pixels = static_cast<std::size_t>(std::max(image->width, 0)) * std::max(image->height, 0);
  if (depthBuffer.size() != pixels) fitDepthBuffer(image->width, image->height);
  raster_->beginFrame(image, depthBuffer.size() == pixels && pixels > 0 ? depthBuffer.data() : nullptr);
  std::fill(depthBuffer.begin(), depthBuffer.end(), kFarthest);
  target->drawBackground();
  view.copy(camera->updateView().view);
  frame.camera = camera;
  frame.orientation = target->orientation;
  frame.targetWidth = target->width;
  frame.targetHeight = target->height;
  frame.inMesh = 0;
}

void Renderer3D::drawNode(Group3D* node) {
  model.copy(node->transform);
  modelView.multiplyInto(view, model);
  if (node->billboard == 1) {
    // Turn about the vertical axis so that the node's front (0, 0, 1) looks along the view.
    Vector3 front;
    modelView.transformVector(Vector3(0.0f, 0.0f, 1.0f), front);
    front.y = 0.0f;
    Quaternion q;
    q.fromTo(front, Vector3(0.0f, 0.0f, 1.0f));
    Matrix4 turn;
    turn.fromQuaternion(q);
    model.multiply(turn);
    modelView.multiplyInto(view, model);
  } else if (node->billboard == 2) {
    modelView.resetRotation();
  }
  Vector3 centre;
  modelView.getTranslation(centre);
  const Scene3DEnvironment& env = *scene->environment;
  if (node->cullingPolicy == 0 && node->environmentEnabled &&
      sphereCulled(centre, node->radius, env.frontClip, env.backClip))
    return;

  const PtrVector* meshes = node->meshes;
  // A segment distance of 0 or less has no levels to step through: the node's own meshes.
  if (node->levels && node->levelCount > 0 && node->segment > 0.0f) {
    const std::int32_t steps = truncateToInt(std::fabs(centre.z / node->segment));
    if (steps >= 1) meshes = node->levels[std::min(steps - 1, node->levelCount - 1)];
  }
  frame.farClip = node->environmentEnabled;
  for (int i = 0; i < meshes->count(); ++i) {
    auto* mesh = static_cast<Mesh*>(meshes->at(i));
    if (mesh->visible) drawMesh(mesh, node);
  }
}

void Renderer3D::drawMesh(Mesh* mesh, const Group3D* node) {
  frame.meshWorld.multiplyInto(model, mesh->ownMatrix);
  frame.meshWorld.toFixed();
  frame.meshView.multiplyInto(modelView, mesh->ownMatrix);
  frame.meshView.toFixed();
  const Scene3DEnvironment& env = *scene->environment;
  frame.nearDistance = mesh->nearOverride > 0.0f ? mesh->nearOverride : env.frontClip;
  frame.farDistance = mesh->farOverride > 0.0f ? mesh->farOverride : env.backClip;
  if (node->cullingPolicy == 1 && node->environmentEnabled) {
    Vector3 centre;
    frame.meshView.transformPoint(mesh->centre, centre);
    if (sphereCulled(centre, mesh->radius, frame.nearDistance, frame.farDistance)) return;
  }
  const Material3D* material = mesh->material;
  const Texture* texture = material ? (material->texture ? material->texture : material->opacityMap) : nullptr;
  frame.textureWidth = texture ? texture->width : 0;
  frame.textureHeight = texture ? texture->height : 0;

  for (int i = mesh->vertexCount() - 1; i >= 0; --i) {
    Vertex* v = mesh->vertexAt(i);
    // On a segmented mesh the game hides vertices (code 64) before the frame; those stay as they are.
    if (mesh->segmentVisible && v->clipCode != 0) continue;
    v->transform(frame);
  }
  frame.inMesh = 1;
  for (int i = mesh->faceCount() - 1; i >= 0; --i) {
    Face* face = mesh->faceAt(i);
    if (prepareFace(face)) queueFace(face);
  }
  frame.inMesh = 0;
}

void Renderer3D::drawFaces() {
  drawList(opaqueFaces, false, sortOpaque != 0);
  drawList(transparentFaces, true, sortTransparent != 0);
  opaqueFaces.clear();
  transparentFaces.clear();
  for (int i = 0; i < clipVertices.count(); ++i) delete static_cast<Vertex*>(clipVertices.at(i));
  clipVertices.clear();
}

void Renderer3D::drawList(PtrVector& faces, bool farthestFirst, bool sorted) {
  const int count = faces.count();
  if (count == 0) return;
  drawOrder_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) drawOrder_[static_cast<std::size_t>(i)] = static_cast<Face*>(faces.at(i));
  Face** items = drawOrder_.data();
  if (sorted) sortFacesByDepth(items, 0, count - 1);
  // Sorted lists run farthest first: opaque faces are drawn from the end (nearest first, so the
  // depth test turns away what lies behind), transparent ones from the start (so they blend over
  // what is behind them).
  for (int k = 0; k < count; ++k) {
    Face* face = items[farthestFirst ? k : count - 1 - k];
    if (raster_) raster_->drawFace(face);
    if (face->temporary) delete face;
  }
}

// --- Culling, face preparation and clipping ----------------------------------------------------------

bool Renderer3D::sphereCulled(const Vector3& c, float r, float nearDistance, float farDistance) const {
  const float t = camera->tanHalfFov;
  if (c.z > farDistance + r || c.z < nearDistance - r) return true;
  const float reach = std::fabs(c.z + r) * t;
  return std::fabs(c.x) - r > reach || std::fabs(c.y) - r > reach;
}

Vertex* Renderer3D::cornerOf(const Face* face, int corner) {
  return face->owner ? face->owner->faceVertex(face, corner) : nullptr;
}

bool Renderer3D::prepareFace(Face* face) {
  Vertex* v[3];
  for (int c = 0; c < 3; ++c) {
    // A damaged model may name vertices the mesh does not have: such a face is never read.
    v[c] = cornerOf(face, c);
    if (!v[c]) return false;
  }
  if (v[0]->clipCode & v[1]->clipCode & v[2]->clipCode) return false;
  const Mesh* mesh = face->owner;
  if (mesh->segmentVisible && (v[0]->clipCode == 64 || v[1]->clipCode == 64 || v[2]->clipCode == 64)) return false;

  static const Material3D kDefaultMaterial;
  const Material3D& m = mesh->material ? *mesh->material : kDefaultMaterial;
  const FixedPointFormat& f = fixedPointFormat();
  if (m.shadingMode != 1 && m.flat) {
    i64 world[3];
    turnFixed(frame.meshWorld, face->normal, world);
    face->lightingNormal.set(static_cast<float>(world[0]) * f.inverseScale,
                             static_cast<float>(world[1]) * f.inverseScale,
                             static_cast<float>(world[2]) * f.inverseScale);
  }
  if (!m.doubleSided) {
    i64 turned[3];
    turnFixed(frame.meshView, face->normal, turned);
    const Vector3& p = v[0]->viewPosition;
    const i64 dot = turned[0] * truncateToInt(p.x * 256.0f) + turned[1] * truncateToInt(p.y * 256.0f) +
                    turned[2] * truncateToInt(p.z * 256.0f);
    if (dot <= 0) return false;
  }
  for (Vertex* corner : v)
    if (!corner->shaded) corner->shade(frame);
  face->opaque = (m.transparency != 0 || (m.opacityMap && !m.opacityMapIsMask)) ? 0 : 1;
  if (face->opaque ? sortOpaque : sortTransparent)
    face->depthKey = static_cast<float>(static_cast<i64>(v[0]->depth) + v[1]->depth + v[2]->depth);
  return true;
}

void Renderer3D::queueFace(Face* face) {
  Vertex* v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = cornerOf(face, c);
    if (!v[c]) return;
  }
  PtrVector& list = face->opaque ? opaqueFaces : transparentFaces;
  const int behind = v[0]->behindNear + v[1]->behindNear + v[2]->behindNear;
  if (behind == 0) {
    list.add(face);
    return;
  }
  if (behind == 3) return;  // wholly behind: prepareFace turns these away (clip code 16 on all)

  // k is the corner alone on its side; next and after follow it in the face's winding.
  const int k = loneCorner(v, behind);
  const int next = (k + 1) % 3;
  const int after = (k + 2) % 3;
  // One behind: A on k-next, B on k-after. Two behind: A on k-after, B on k-next.
  const int aEnd = behind == 1 ? next : after;
  const int bEnd = behind == 1 ? after : next;
  auto* a = new Vertex();
  auto* b = new Vertex();
  if (!nearIntersect(*v[k], *v[aEnd], *a) || !nearIntersect(*v[k], *v[bEnd], *b)) {
    delete a;
    delete b;
    return;
  }
  // The new vertices have their view positions: they are only projected and shaded.
  const BYTE inMesh = frame.inMesh;
  frame.inMesh = 1;
  for (Vertex* made : {a, b}) {
    made->transform(frame);
    made->shade(frame);
    clipVertices.add(made);
  }
  frame.inMesh = inMesh;
  const int n = clipVertices.count() - 2;
  const int ia = -(n + 1);
  const int ib = -(n + 2);
  auto emit = [&](int i0, int i1, int i2) {
    Face* made = new Face(i0, i1, i2, face->owner, true);
    made->normal = face->normal;
    made->lightingNormal = face->lightingNormal;
    made->depthKey = face->depthKey;
    made->opaque = face->opaque;
    list.add(made);
  };
  if (behind == 1) {
    emit(ia, face->index[next], face->index[after]);
    emit(ib, ia, face->index[after]);
  } else {
    emit(face->index[k], ib, ia);
  }
}

bool Renderer3D::nearIntersect(const Vertex& a, const Vertex& b, Vertex& out) const {
  const float nearDistance = frame.nearDistance;
  const float dz = b.viewPosition.z - a.viewPosition.z;
  if (std::fabs(dz) < nearDistance * 0.001f) return false;
  const float t = (nearDistance - a.viewPosition.z) / dz;
  auto lerp = [t](float p, float q) { return p + (q - p) * t; };
  out.owner = a.owner;
  out.viewPosition.set(lerp(a.viewPosition.x, b.viewPosition.x), lerp(a.viewPosition.y, b.viewPosition.y),
                       nearDistance);
  out.u = lerp(a.u, b.u);
  out.v = lerp(a.v, b.v);
  out.normal.set(lerp(a.normal.x, b.normal.x), lerp(a.normal.y, b.normal.y), lerp(a.normal.z, b.normal.z));
  return true;
}

// --- Depth sort -----------------------------------------------------------------------------------

void sortFacesByDepth(Face** items, int first, int last) {
  while (first < last) {
    const float pivot = (items[first]->depthKey + items[last]->depthKey) * 0.5f;
    int i = first;
    int j = last;
    while (i <= j) {
      while (items[i]->depthKey > pivot) ++i;
      while (items[j]->depthKey < pivot) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    }
    if (first < j) sortFacesByDepth(items, first, j);
    first = i;
  }
}

}  // namespace velodrift::engine
