// Meshes of the 3-D scene graph: vertices, triangles and the materials of 3-D surfaces.
#pragma once

#include <cstdint>
#include <string>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Camera;
class Mesh;
class Texture;

// The most memory the 3-D models held at once may take (their vertices, faces, meshes and materials,
// counted as they are made and freed), so that models and their copies keep to a bound whatever their
// files and pages say: 64 MiB. A race of the game holds 1.3 MB.
inline constexpr long long kMaxModelMemory = 64LL << 20;
// The memory the 3-D models take now.
long long modelMemory();
// Why a model is refused when the models held would take more than kMaxModelMemory with it, as the end
// of a sentence: "the 3-D models held would take more than 67108864 bytes (64 MiB at most)".
std::u16string tooMuchModelMemory();
// The model files read and held (a node and the memory its reading took), so that a model refused for
// kMaxModelMemory is told by what is over: the node's destructor lets go of its file.
void holdModelFile(const void* node, const std::u16string& path, long long bytes);
void letGoModelFile(const void* node);
// Refuses a model of the file that takes (or would take) `bytes` beside the models held, in one box
// (refuseFile): it names the model file held of the most memory when that took more ("its N bytes of
// 3-D models leave too little room ..."), else the file ("<what> the 3-D models held would take ...";
// `what` is "with it", "with another bike", ...).
void refuseForModelMemory(LPCWSTR path, long long bytes, const std::u16string& what);

// Counts the memory of the objects of type T that are alive (a member of each; copies counted too).
template <typename T>
struct ModelTally {
  ModelTally() { add(static_cast<long long>(sizeof(T))); }
  ModelTally(const ModelTally&) { add(static_cast<long long>(sizeof(T))); }
  ModelTally& operator=(const ModelTally&) { return *this; }
  ~ModelTally() { add(-static_cast<long long>(sizeof(T))); }
  static void add(long long bytes);
};

// What the renderer gives each vertex for its per-frame work on the current mesh.
struct VertexFrame {
  BYTE inMesh = 0;    // set while the faces of a mesh are queued: clipping vertices have their view position
  Matrix4 meshView;   // model to view, with its fixed-point shadow made
  Matrix4 meshWorld;  // model to world, with its fixed-point shadow made (turns the normals for lighting)
  float nearDistance = 1.0f;
  float farDistance = 1000.0f;
  BYTE farClip = 0;  // the current node's environmentEnabled
  const Camera* camera = nullptr;
  int orientation = 0;  // of the render target
  int targetWidth = 0;
  int targetHeight = 0;
  int textureWidth = 0;  // of the current mesh's texture, else its opacity map
  int textureHeight = 0;
};

// The surface of a mesh: the surface description shared with 2-D shapes, and what the triangle
// rasteriser reads of a 3-D surface (shading mode, reflectivity, flat and wireframe flags,
// reflection map), plus the double-sided flag. Textures belong to the texture cache.
class Material3D : public Material, public SurfaceShading {
 public:
  Material3D() = default;
  ~Material3D() override = default;
  // Same name and fields; the textures are shared.
  Material3D* clone() const { return new Material3D(*this); }

  BYTE doubleSided = 0;
  [[no_unique_address]] ModelTally<Material3D> tally;
};

class Vertex {
 public:
  Vertex() = default;
  Vertex(float x, float y, float z) : position(x, y, z) {}
  // Same position, normal, u, v, owner and shaded flag; per-frame view and screen values are not copied.
  Vertex* clone() const;
  void setTexCoords(float u_, float v_) {
    u = u_;
    v = v_;
  }
  // View position (fixed point), screen position, depth and clip code for this frame.
  void transform(const VertexFrame& frame);
  // Light-table and texel coordinates from the owner mesh's material.
  void shade(const VertexFrame& frame);

  Vector3 position;
  Vector3 viewPosition;
  Vector3 normal;
  int screenX = 0;
  int screenY = 0;
  int depth = 0;
  float u = 0.0f;
  float v = 0.0f;
  int lightU = 0;
  int lightV = 0;
  int texelU = 0;
  int texelV = 0;
  BYTE clipCode = 0;
  BYTE behindNear = 0;
  Mesh* owner = nullptr;
  BYTE shaded = 0;
  [[no_unique_address]] ModelTally<Vertex> tally;
};

// A triangle of a mesh. Index i >= 0 is vertex i of the owner's list; a negative index -i - 1
// names a vertex made by near-plane clipping in the renderer.
class Face {
 public:
  Face(int i0, int i1, int i2, Mesh* mesh, bool temporary);
  // Same indices, owner and temporary flag; both normals cleared.
  Face* clone() const;

  Mesh* owner;
  BYTE temporary;
  BYTE opaque = 0;
  std::int32_t index[3];
  Vector3 normal;          // in the mesh's own coordinates
  Vector3 lightingNormal;  // world coordinates, for flat shading
  float depthKey = 0.0f;
  [[no_unique_address]] ModelTally<Face> tally;
};

class Mesh {
 public:
  Mesh();
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // A deep copy of vertices and faces; the material is shared.
  Mesh* clone() const;

  void setName(LPCWSTR text);
  void setMaterialName(LPCWSTR text);

  Vertex* addVertex(float x, float y, float z);
  Vertex* addVertexUV(float x, float y, float z, float u, float v);
  void appendVertex(Vertex* vertex);
  Face* addFace(int i0, int i1, int i2);
  void appendFace(Face* face);

  int vertexCount() const { return vertices.count(); }
  int faceCount() const { return faces.count(); }
  Vertex* vertexAt(int i) const { return static_cast<Vertex*>(vertices.at(i)); }
  Face* faceAt(int i) const { return static_cast<Face*>(faces.at(i)); }
  // The vertex a face index names, null for an index outside the list.
  Vertex* faceVertex(const Face* face, int corner) const;

  // Once per mesh: a material when there is none, face normals, smooth vertex normals unless the
  // material is unlit or flat, and the bounding box.
  void prepare();
  // The box of the vertex positions; without vertices the outputs are left as they were.
  void getBounds(Vector3& min, Vector3& max) const;

  float radius = 0.0f;
  float nearOverride = -1.0f;
  float farOverride = -1.0f;
  Vector3 centre;
  Vector3 size;
  WCHAR name[65];
  WCHAR materialName[65];
  BYTE prepared = 0;
  BYTE segmentVisible = 0;
  BYTE visible = 1;
  BYTE environment = 1;
  Matrix4 ownMatrix;
  PtrVector vertices;              // of Vertex, owned
  PtrVector faces;                 // of Face, owned
  Material3D* material = nullptr;  // owned by the node's material list

 private:
  // The material that prepare() made for a mesh that had none; the mesh frees it.
  Material3D* madeMaterial_ = nullptr;
  [[no_unique_address]] ModelTally<Mesh> tally_;
};

}  // namespace velodrift::engine
