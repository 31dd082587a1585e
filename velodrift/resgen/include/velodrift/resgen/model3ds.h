// Writing 3DS models: a chunk builder that fills in each chunk's length when it closes, and a writer
// of whole models (meshes with vertices, texture coordinates, faces and their material; materials
// with colours, percentages, flags and their three maps) in the nesting the engine's flat chunk walk
// expects. Vertices and texture coordinates are given in the engine's space: (X, Y, Z) is stored as
// (-X, -Z, Y) and (u, v) as (u, 1 - v), which the loader turns back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velodrift/engine/chunks3ds.h"

namespace velodrift::resgen {

// The chunk ids, shared with the engine's loader.
using namespace velodrift::engine::chunk3ds;

// Little-endian chunks: begin() writes a header whose length end() fills in with everything written
// since (header, data and nested chunks).
class ChunkWriter {
 public:
  void begin(std::uint16_t id);
  void end();
  void u8(std::uint8_t v);
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void f32(float v);
  // The text's bytes (code page text) and a terminating zero byte.
  void text(const std::string& s);
  void raw(const std::string& bytes);
  // A whole chunk with no data of its own.
  void empty(std::uint16_t id);
  // The bytes written so far; every chunk must be closed.
  const std::string& bytes() const;

 private:
  std::string out_;
  std::vector<std::size_t> open_;
};

// A percentage: whole percent as a 16-bit integer (0x0030, read as value x 0.01) or a float stored
// unchanged (0x0031).
struct Percentage {
  float value = 0.0f;
  bool asFloat = false;
  static Percentage whole(int percent) { return {static_cast<float>(percent), false}; }
  static Percentage fraction(float f) { return {f, true}; }
};

// A colour 0xRRGGBB as three bytes (0x0011) or as three floats 0..1 (0x0010).
struct Colour3DS {
  std::uint32_t rgb = 0;
  bool asFloat = false;
};

struct Map3DS {
  std::string file;  // stored as given
  Percentage amount = Percentage::whole(100);
};

struct Material3DS {
  std::string name;
  std::optional<Colour3DS> diffuse;
  std::optional<Colour3DS> selfIllumination;
  std::optional<Percentage> shininess;  // written, and skipped by the loader
  std::optional<Percentage> shininessStrength;
  std::optional<Percentage> transparency;
  bool twoSided = false;
  bool wireframe = false;
  std::optional<std::uint16_t> shading;  // 1 is flat
  std::optional<Map3DS> texture;
  std::optional<Map3DS> opacity;
  std::optional<Map3DS> reflection;
};

struct Mesh3DS {
  std::string name;
  std::vector<std::array<float, 3>> vertices;  // engine space
  std::vector<std::array<float, 2>> uvs;       // engine (u, v); none when empty
  std::vector<std::array<std::uint16_t, 3>> faces;
  std::string material;  // the faces' material; none when empty
  bool matrix = true;    // a mesh matrix chunk (the identity in engine space)
};

struct Model3DS {
  std::vector<Material3DS> materials;
  std::vector<Mesh3DS> meshes;
  bool keyframer = true;  // a keyframer section with one object node per mesh
};

// Chunk writers of the pieces of a model, for files built piece by piece.
void writeColour(ChunkWriter& w, const Colour3DS& colour);
void writePercentage(ChunkWriter& w, const Percentage& p);
void writeMaterial(ChunkWriter& w, const Material3DS& material);
void writeMesh(ChunkWriter& w, const Mesh3DS& mesh);

// The whole file: main, version, editor data (mesh version, the materials, then one named object per
// mesh) and the keyframer section.
std::string write3ds(const Model3DS& model);

// A cube of side 2 centred on the origin, its faces wound to be seen from outside, each side with
// its own four vertices and texture coordinates (0, 0) .. (1, 1); the faces use `material`.
Mesh3DS cubeMesh(const std::string& name, const std::string& material);

}  // namespace velodrift::resgen
