// The 3-D renderer: turns a Scene3D into pixels of its render target once per frame. It walks the
// scene's nodes and their meshes, places each node (billboards), drops nodes or meshes whose
// bounding sphere lies outside the view volume, chooses a level of detail by distance, has every
// vertex transformed, projected and shaded, prepares each triangle (rejection, back faces, lighting
// normal, opaque or transparent), clips triangles at the near plane, sorts the two face lists by
// depth and hands every face to the Rasterizer, which writes pixels and a 32-bit depth buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velodrift/engine/containers.h"
#include "velodrift/engine/light_tables.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Camera;
class Group3D;
class Scene3D;

class Renderer3D : public Renderer {
 public:
  // No target, rasteriser or light tables yet; both depth sorts on. The depth buffer has the
  // scene's size until a target arrives, then always the target's.
  explicit Renderer3D(Scene3D* scene);
  ~Renderer3D() override;

  // The depth buffer follows the target: it is made anew at the target's size.
  void setTarget(RenderTarget* newTarget) override;
  void resizeTarget(int width, int height) override;
  // Takes the rasteriser; it draws the faces of this renderer and reads its clipping vertices. Light
  // tables and fog already built are handed to it.
  void setRasterizer(Rasterizer* rasterizer) override;
  Rasterizer* getRasterizer() const { return raster_.get(); }
  // Sets both sort flags.
  void setDepthSort(bool sorted) override;

  // Makes the light tables from the scene's lights and ambient colour (again, when called again)
  // and gives them to the rasteriser.
  void buildLights();
  // Gives the scene's fog to the rasteriser.
  void setupFog();

  // One frame: beginFrame, drawNode for every visible node in list order, drawFaces, then the
  // target presented at the scene's place.
  void render() override;
  // The frame in its parts.
  // Rasteriser set up, depth buffer cleared to 0xFFFFFFFF, background drawn, view matrix taken.
  void beginFrame();
  // Places, culls and picks the level of one node, then transforms its meshes and queues their faces.
  void drawNode(Group3D* node);
  // Draws the opaque list (sorted: nearest first) and then the transparent list (sorted: farthest
  // first), destroying each temporary face after drawing it; empties both lists and destroys the
  // vertices made by clipping.
  void drawFaces();

  // Whether a sphere (centre in view space) is certainly outside the view volume between the near
  // and far distances.
  bool sphereCulled(const Vector3& centre, float radius, float nearDistance, float farDistance) const;
  // Whether a face of the current mesh is to be drawn: not wholly outside one edge of the view, not
  // on a hidden segment, facing the viewer (unless double-sided), and with vertices inside the mesh's
  // list. Sets its lighting normal (flat, lit materials), its list and, for a sorted list, its depth
  // key, and shades its vertices.
  bool prepareFace(Face* face);
  // Puts the face into its list; a face with vertices behind the near plane is replaced by one or
  // two temporary faces over new vertices where its edges cross the plane.
  void queueFace(Face* face);
  // Where the segment a-b meets the near plane: false when the segment is nearly parallel to it.
  // out gets a's owner, the view position on the plane, and u, v and the normal at that point.
  bool nearIntersect(const Vertex& a, const Vertex& b, Vertex& out) const;

  // State the vertices read while they are transformed and shaded: the in-mesh flag, the mesh view
  // and mesh world matrices, the current near and far distances, the far-clip flag, the camera and
  // the target's size and orientation.
  VertexFrame frame;
  Matrix4 view;
  Matrix4 model;
  Matrix4 modelView;
  Scene3D* scene;
  Camera* camera;
  LightTables* lightTables = nullptr;  // owned; null until the lights are built
  PtrVector opaqueFaces{1024};
  PtrVector transparentFaces{1024};
  PtrVector clipVertices{256};  // owned entries, for one frame; face index -1 is the first
  BYTE sortOpaque = 1;
  BYTE sortTransparent = 1;
  std::vector<std::uint32_t> depthBuffer;  // one word per pixel of the target, smaller is nearer

 private:
  void drawMesh(Mesh* mesh, const Group3D* node);
  void drawList(PtrVector& faces, bool farthestFirst, bool sorted);
  void fitDepthBuffer(int width, int height);
  // The vertex of a mesh face corner; null for an index outside the mesh's list.
  static Vertex* cornerOf(const Face* face, int corner);

  std::unique_ptr<Rasterizer> raster_;
  std::vector<Face*> drawOrder_;  // a list's faces as they are drawn
  bool fogSet_ = false;
};

// Sorts items[first..last] by descending depth key (farthest first). Faces with equal keys keep no
// particular order.
void sortFacesByDepth(Face** items, int first, int last);

}  // namespace velodrift::engine
