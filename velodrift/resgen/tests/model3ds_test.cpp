// The 3DS writer: chunk lengths, the file's axes and the nesting the engine's flat walk relies on.
#include "velodrift/resgen/model3ds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace velodrift::resgen;

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

float f32At(const std::string& b, std::size_t at) {
  const std::uint32_t bits = le(b, at, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// One chunk met by walking the tree by its lengths: id, where its header starts, its length.
struct Met {
  std::uint16_t id;
  std::size_t at;
  std::uint32_t length;
};

// Chunks whose data is only nested chunks; the walk descends into them.
bool isContainer(std::uint16_t id) {
  for (std::uint16_t c :
       {kMain, kEditor, kTriangleMesh, kMaterial, kDiffuse, kSelfIllumination, kShininess, kShininessStrength,
        kTransparency, kTextureMap, kOpacityMap, kReflectionMap, kKeyframer, kObjectNode})
    if (c == id) return true;
  return false;
}

// Walks [from, to): every chunk in file order, containers entered. Chunks with data before their
// children (named object, face list) are entered at the offset given.
void walk(const std::string& b, std::size_t from, std::size_t to, std::vector<Met>& out) {
  while (from + 6 <= to) {
    const auto id = static_cast<std::uint16_t>(le(b, from, 2));
    const std::uint32_t length = le(b, from + 2, 4);
    ASSERT_GE(length, 6u);
    ASSERT_LE(from + length, to) << "chunk " << std::hex << id << " runs past its parent";
    out.push_back({id, from, length});
    std::size_t data = from + 6;
    if (id == kObject) data += std::strlen(b.data() + data) + 1;
    if (id == kFaceList) data += 2 + 8 * le(b, data, 2);
    if (isContainer(id) || id == kObject || id == kFaceList) walk(b, data, from + length, out);
    from += length;
  }
  EXPECT_EQ(from, to);
}

std::vector<Met> chunksOf(const std::string& b) {
  std::vector<Met> out;
  walk(b, 0, b.size(), out);
  return out;
}

const Met* find(const std::vector<Met>& chunks, std::uint16_t id) {
  for (const Met& m : chunks)
    if (m.id == id) return &m;
  return nullptr;
}

TEST(ChunkWriterTest, LengthsCountHeaderDataAndNestedChunks) {
  ChunkWriter w;
  w.begin(0x1111);
  w.u16(7);
  w.begin(0x2222);
  w.text("ab");
  w.end();
  w.empty(0x3333);
  w.end();
  const std::string& b = w.bytes();
  ASSERT_EQ(b.size(), 6u + 2 + 6 + 3 + 6);
  EXPECT_EQ(le(b, 2, 4), b.size());
  EXPECT_EQ(le(b, 8, 2), 0x2222u);
  EXPECT_EQ(le(b, 10, 4), 9u);
  EXPECT_EQ(le(b, 17, 2), 0x3333u);
  EXPECT_EQ(le(b, 19, 4), 6u);

  ChunkWriter open;
  open.begin(1);
  EXPECT_THROW(open.bytes(), std::logic_error);
  ChunkWriter closedTooOften;
  EXPECT_THROW(closedTooOften.end(), std::logic_error);
}

TEST(Write3dsTest, StoresTheFileAxesAndTextureRowsTurnedOver) {
  Model3DS model;
  Mesh3DS mesh;
  mesh.name = "m";
  mesh.vertices = {{-1.0f, 3.0f, -2.0f}};
  mesh.uvs = {{0.25f, 0.75f}};
  model.meshes.push_back(mesh);
  const std::string b = write3ds(model);
  const auto chunks = chunksOf(b);
  ASSERT_EQ(chunks.front().id, kMain);
  EXPECT_EQ(chunks.front().length, b.size());
  const Met* vertices = find(chunks, kVertexList);
  ASSERT_NE(vertices, nullptr);
  EXPECT_EQ(le(b, vertices->at + 6, 2), 1u);
  EXPECT_EQ(f32At(b, vertices->at + 8), 1.0f);
  EXPECT_EQ(f32At(b, vertices->at + 12), 2.0f);
  EXPECT_EQ(f32At(b, vertices->at + 16), 3.0f);
  const Met* uv = find(chunks, kTexCoords);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(f32At(b, uv->at + 8), 0.25f);
  EXPECT_EQ(f32At(b, uv->at + 12), 0.25f);
  EXPECT_GT(uv->at, vertices->at);                  // texture coordinates name vertices already read
  EXPECT_EQ(find(chunks, kFaceMaterial), nullptr);  // no material given
}

TEST(Write3dsTest, MapsGiveTheirAmountBeforeTheFileAndTheFaceMaterialFollowsTheFaces) {
  Model3DS model;
  Material3DS m;
  m.name = "skin";
  m.texture = Map3DS{"skin.bmp", Percentage::whole(80)};
  m.opacity = Map3DS{"alpha.bmp", Percentage::fraction(0.5f)};
  model.materials.push_back(m);
  model.meshes.push_back(cubeMesh("box", "skin"));
  const std::string b = write3ds(model);
  const auto chunks = chunksOf(b);
  for (std::uint16_t mapId : {kTextureMap, kOpacityMap}) {
    const Met* map = find(chunks, mapId);
    ASSERT_NE(map, nullptr);
    const auto first = static_cast<std::uint16_t>(le(b, map->at + 6, 2));
    EXPECT_TRUE(first == kPercentInt || first == kPercentFloat);
    const std::uint32_t percentLength = le(b, map->at + 8, 4);
    EXPECT_EQ(le(b, map->at + 6 + percentLength, 2), kMapFile);
  }
  const Met* faces = find(chunks, kFaceList);
  const Met* faceMaterial = find(chunks, kFaceMaterial);
  ASSERT_NE(faces, nullptr);
  ASSERT_NE(faceMaterial, nullptr);
  EXPECT_EQ(faceMaterial->at, faces->at + 6 + 2 + 8 * 12);  // right after the twelve faces
  EXPECT_EQ(faceMaterial->at + faceMaterial->length, faces->at + faces->length);
  EXPECT_STREQ(b.data() + faceMaterial->at + 6, "skin");
  const Met* material = find(chunks, kMaterial);
  EXPECT_LT(material->at, find(chunks, kObject)->at);  // materials come before the objects
  EXPECT_EQ(le(b, material->at + 6, 2), kMaterialName);
}

TEST(CubeMeshTest, EveryFaceIsSeenFromOutside) {
  const Mesh3DS cube = cubeMesh("c", "m");
  ASSERT_EQ(cube.vertices.size(), 24u);
  ASSERT_EQ(cube.faces.size(), 12u);
  for (const auto& f : cube.faces) {
    const auto& p = cube.vertices[f[0]];
    const auto& q = cube.vertices[f[1]];
    const auto& r = cube.vertices[f[2]];
    float a[3], c[3], centre[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = q[k] - p[k];
      c[k] = r[k] - q[k];
      centre[k] = (p[k] + q[k] + r[k]) / 3.0f;
    }
    const float n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
    // The engine shows faces whose normal points away from the viewer: inwards for a closed box.
    EXPECT_LT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f);
  }
}

}  // namespace
