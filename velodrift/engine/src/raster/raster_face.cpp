// The triangle rasteriser's entry for the faces of 3-D meshes: the face's vertices, from its mesh
// or from the renderer's clipping vertices, become screen vertices in the face's material.
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/raster.h"

namespace velodrift::engine {

namespace {

RasterVertex screenVertex(const Vertex& v) {
  RasterVertex r;
  r.x = v.screenX;
  r.y = v.screenY;
  r.depth = static_cast<std::uint32_t>(v.depth);
  r.lightU = v.lightU;
  r.lightV = v.lightV;
  r.texelU = v.texelU;
  r.texelV = v.texelV;
  r.clipCode = v.clipCode;
  return r;
}

}  // namespace

void Rasterizer::drawFace(const Face* face) {
  const Mesh* mesh = face->owner;
  if (!mesh) return;
  const Vertex* corners[3];
  for (int c = 0; c < 3; ++c) {
    const int index = face->index[c];
    if (index >= 0) {
      corners[c] = index < mesh->vertexCount() ? mesh->vertexAt(index) : nullptr;
    } else {
      const int made = -index - 1;
      corners[c] = clipVertices_ && made < clipVertices_->count() ? static_cast<const Vertex*>(clipVertices_->at(made))
                                                                  : nullptr;
    }
    if (!corners[c]) return;
  }
  setMaterial(mesh->material, mesh->material);  // nothing to do while the material stays the same
  setEnvironmentEnabled(mesh->environment != 0);
  drawTriangle(screenVertex(*corners[0]), screenVertex(*corners[1]), screenVertex(*corners[2]), face->lightingNormal.x,
               face->lightingNormal.y);
}

}  // namespace velodrift::engine
