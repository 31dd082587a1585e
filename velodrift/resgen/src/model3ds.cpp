// The 3DS writer: chunks with their lengths filled in on closing, and whole models in the nesting
// the engine's loader walks.
#include "velodrift/resgen/model3ds.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velodrift::resgen {

// Notes where the chunk starts and writes its header, the id and a zero length that end()
// overwrites once the content is known. The starts form a stack, so chunks can nest, and each
// begin needs its own end.
void ChunkWriter::begin(std::uint16_t id) {
  open_.push_back(out_.size());
  u16(id);
  u32(0);
}

// Closes the innermost open chunk. The length counts from the id, so it takes in the 6-byte header
// and every nested chunk: a chunk holding one u16 gets 8.
void ChunkWriter::end() {
  if (open_.empty()) throw std::logic_error("ChunkWriter::end without begin");
  const std::size_t at = open_.back();
  open_.pop_back();
  const auto length = static_cast<std::uint32_t>(out_.size() - at);
  // Patches the length in place, low byte first, just past the two id bytes. Nothing moves, so the
  // starts of the outer chunks still hold.
  for (int i = 0; i < 4; ++i) out_[at + 2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

void ChunkWriter::u8(std::uint8_t v) { out_ += static_cast<char>(v); }

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12. u32 and f32 rest on
// this.
void ChunkWriter::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v & 0xFF));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void ChunkWriter::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v & 0xFFFF));
  u16(static_cast<std::uint16_t>(v >> 16));
}

// Copies the float's bit pattern into an integer, so that it takes the same byte order as the
// other numbers.
void ChunkWriter::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  u32(bits);
}

// The closing zero is the only mark of the text's end, so a zero inside `s` would cut it short for
// a reader.
void ChunkWriter::text(const std::string& s) {
  out_ += s;
  u8(0);
}

void ChunkWriter::raw(const std::string& bytes) { out_ += bytes; }

void ChunkWriter::empty(std::uint16_t id) {
  begin(id);
  end();
}

// Throws while a chunk is open, since its length would still be zero. The reference is into the
// writer and lives no longer than it does.
const std::string& ChunkWriter::bytes() const {
  if (!open_.empty()) throw std::logic_error("ChunkWriter: a chunk is still open");
  return out_;
}

// Splits 0xRRGGBB into red, green and blue, in that order; as floats they run from 0 to 1, so 255
// becomes 1.0.
void writeColour(ChunkWriter& w, const Colour3DS& colour) {
  const std::uint8_t channels[3] = {static_cast<std::uint8_t>(colour.rgb >> 16),
                                    static_cast<std::uint8_t>(colour.rgb >> 8), static_cast<std::uint8_t>(colour.rgb)};
  w.begin(colour.asFloat ? kColourFloat : kColourBytes);
  for (std::uint8_t c : channels) {
    if (colour.asFloat) w.f32(static_cast<float>(c) / 255.0f);
    else w.u8(c);
  }
  w.end();
}

// The integer form drops the fraction: 49.9 is written as 49.
void writePercentage(ChunkWriter& w, const Percentage& p) {
  w.begin(p.asFloat ? kPercentFloat : kPercentInt);
  if (p.asFloat) w.f32(p.value);
  else w.u16(static_cast<std::uint16_t>(static_cast<int>(p.value)));
  w.end();
}

namespace {

// An unset colour writes no chunk at all, which differs from writing black.
void colourChunk(ChunkWriter& w, std::uint16_t id, const std::optional<Colour3DS>& colour) {
  if (!colour) return;
  w.begin(id);
  writeColour(w, *colour);
  w.end();
}

void percentChunk(ChunkWriter& w, std::uint16_t id, const std::optional<Percentage>& p) {
  if (!p) return;
  w.begin(id);
  writePercentage(w, *p);
  w.end();
}

// The amount first, then the file name: the loader reads them in that order.
void mapChunk(ChunkWriter& w, std::uint16_t id, const std::optional<Map3DS>& map) {
  if (!map) return;
  w.begin(id);
  writePercentage(w, map->amount);
  w.begin(kMapFile);
  w.text(map->file);
  w.end();
  w.end();
}

}  // namespace

void writeMaterial(ChunkWriter& w, const Material3DS& m) {
  w.begin(kMaterial);
  w.begin(kMaterialName);
  w.text(m.name);
  w.end();
  colourChunk(w, kDiffuse, m.diffuse);
  percentChunk(w, kShininess, m.shininess);
  percentChunk(w, kShininessStrength, m.shininessStrength);
  percentChunk(w, kTransparency, m.transparency);
  colourChunk(w, kSelfIllumination, m.selfIllumination);
  if (m.twoSided) w.empty(kTwoSided);
  if (m.wireframe) w.empty(kWireframe);
  if (m.shading) {
    w.begin(kShading);
    w.u16(*m.shading);
    w.end();
  }
  mapChunk(w, kTextureMap, m.texture);
  mapChunk(w, kOpacityMap, m.opacity);
  mapChunk(w, kReflectionMap, m.reflection);
  w.end();
}

// Vertex, coordinate and face counts are cast to 16 bits, so each list must stay within 65535
// entries.
void writeMesh(ChunkWriter& w, const Mesh3DS& mesh) {
  w.begin(kObject);
  w.text(mesh.name);
  w.begin(kTriangleMesh);
  w.begin(kVertexList);
  w.u16(static_cast<std::uint16_t>(mesh.vertices.size()));
  for (const auto& p : mesh.vertices) {
    // (x, y, z) is stored as (-x, -z, y), so (1, 2, 3) becomes (-1, -3, 2). This mapping mirrors,
    // while the face indices below go out unchanged, so a winding looks reversed in the file's own
    // axes.
    w.f32(-p[0]);
    w.f32(-p[2]);
    w.f32(p[1]);
  }
  w.end();
  if (!mesh.uvs.empty()) {
    w.begin(kTexCoords);
    w.u16(static_cast<std::uint16_t>(mesh.uvs.size()));
    for (const auto& t : mesh.uvs) {
      w.f32(t[0]);
      // Flips v, as meshes here count it from the picture's top: 0.25 is stored as 0.75.
      w.f32(1.0f - t[1]);
    }
    w.end();
  }
  if (mesh.matrix) {
    // The mesh's local axes and origin (the file's identity); the engine does not read them.
    const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    w.begin(kMeshMatrix);
    for (float f : axes) w.f32(f);
    w.end();
  }
  w.begin(kFaceList);
  w.u16(static_cast<std::uint16_t>(mesh.faces.size()));
  for (const auto& f : mesh.faces) {
    w.u16(f[0]);
    w.u16(f[1]);
    w.u16(f[2]);
    w.u16(7);  // edge visibility flags
  }
  // The face material follows the face data inside the face list.
  if (!mesh.material.empty()) {
    // A mesh has a single material, so the list names every face, 0 to count - 1.
    w.begin(kFaceMaterial);
    w.text(mesh.material);
    w.u16(static_cast<std::uint16_t>(mesh.faces.size()));
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) w.u16(static_cast<std::uint16_t>(i));
    w.end();
  }
  w.end();
  w.end();
  w.end();
}

std::string write3ds(const Model3DS& model) {
  ChunkWriter w;
  w.begin(kMain);
  w.begin(kVersion);
  w.u32(3);
  w.end();
  w.begin(kEditor);
  w.begin(kMeshVersion);
  w.u32(3);
  w.end();
  // Materials go before the meshes, whose face lists refer to them by name.
  for (const Material3DS& m : model.materials) writeMaterial(w, m);
  for (const Mesh3DS& mesh : model.meshes) writeMesh(w, mesh);
  w.end();
  if (model.keyframer) {
    w.begin(kKeyframer);
    w.begin(kFrames);
    w.u32(0);
    w.u32(100);
    w.end();
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
      w.begin(kObjectNode);
      w.begin(kNodeHeader);
      // The node is tied to its mesh by this name alone, so it must match the one writeMesh wrote.
      w.text(model.meshes[i].name);
      w.u16(0);
      w.u16(0);
      w.u16(0xFFFF);  // no parent
      w.end();
      w.begin(kPivot);
      for (int k = 0; k < 3; ++k) w.f32(0.0f);
      w.end();
      w.end();
    }
    w.end();
  }
  w.end();
  return w.bytes();
}

// Builds a cube from -1 to 1 on each axis, which box() relies on when it scales by half-sides.
// Each side has its own 4 vertices, 24 in all, so that each can carry the whole picture.
Mesh3DS cubeMesh(const std::string& name, const std::string& material) {
  Mesh3DS mesh;
  mesh.name = name;
  mesh.material = material;
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int axis = 0; axis < 3; ++axis) {
    // Taking the axes in cyclic order (axis 1 gives u = 2, v = 0) makes u x v point along +axis.
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (float sign : {-1.0f, 1.0f}) {
      // Taken before the corners are added, so at(0) to at(3) index this side's own vertices.
      const auto first = static_cast<std::uint16_t>(mesh.vertices.size());
      const float steps[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      std::array<float, 3> corner[4];
      for (int c = 0; c < 4; ++c) {
        corner[c][axis] = sign;
        corner[c][u] = steps[c][0];
        corner[c][v] = steps[c][1];
        mesh.vertices.push_back(corner[c]);
        mesh.uvs.push_back({uv[c][0], uv[c][1]});
      }
      // The engine shows a face whose normal (q - p) x (r - q) points away from the viewer: inwards.
      float e1[3], e2[3];
      for (int k = 0; k < 3; ++k) {
        e1[k] = corner[1][k] - corner[0][k];
        e2[k] = corner[2][k] - corner[1][k];
      }
      const float normalOnAxis = axis == 0   ? e1[1] * e2[2] - e1[2] * e2[1]
                                 : axis == 1 ? e1[2] * e2[0] - e1[0] * e2[2]
                                             : e1[0] * e2[1] - e1[1] * e2[0];
      const auto at = [&](int k) { return static_cast<std::uint16_t>(first + k); };
      // The corners give a normal of +4 on the axis for either sign. The side at -1 therefore
      // keeps the order 0, 1, 2, and the side at +1 has it reversed.
      if (normalOnAxis * sign < 0.0f) {
        mesh.faces.push_back({at(0), at(1), at(2)});
        mesh.faces.push_back({at(0), at(2), at(3)});
      } else {
        mesh.faces.push_back({at(0), at(2), at(1)});
        mesh.faces.push_back({at(0), at(3), at(2)});
      }
    }
  }
  return mesh;
}

}  // namespace velodrift::resgen
