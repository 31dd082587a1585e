// The 3DS loader: models written by the resource generator's writer read back, and damaged files that end the walk
// early, carry chunks where none is expected, or name what is not there.
#include "velodrift/engine/loader3ds.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "heavy_model.h"
#include "image_fixtures.h"
#include "testsupport/temp_folder.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/texture.h"
#include "velodrift/resgen/model3ds.h"

using namespace velodrift::engine;

// A stream whose place cannot be told, as a file that cannot be positioned: while armed, this binary's
// ftell fails.
namespace {
std::atomic<bool> g_tellFails{false};
}  // namespace

extern "C" long ftell(FILE* stream) {
  using Tell = long (*)(FILE*);
  static const Tell real = reinterpret_cast<Tell>(dlsym(RTLD_NEXT, "ftell"));
  if (g_tellFails.load()) {
    errno = ESPIPE;
    return -1;
  }
  return real(stream);
}

namespace {

using namespace velodrift::resgen;

struct Box {
  std::u16string caption;
  std::u16string text;
  UINT type;
  bool operator==(const Box&) const = default;
};

std::vector<Box> boxes() {
  std::vector<Box> out;
  for (const auto& r : orv::ui::messageBoxLog()) out.push_back({r.caption, r.text, r.type});
  return out;
}

// A triangle mesh whose box is symmetric about the origin with half-side 4, so that fitting it to
// radius 4 moves nothing and the loaded positions can be compared with the written ones.
Mesh3DS unitMesh(const std::string& name, const std::string& material) {
  Mesh3DS m;
  m.name = name;
  m.material = material;
  m.vertices = {{-1.0f, 3.0f, -2.0f}, {4.0f, 4.0f, 4.0f}, {-4.0f, -4.0f, -4.0f}};
  m.uvs = {{0.25f, 0.75f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  m.faces = {{0, 1, 2}};
  return m;
}

// The loaded node, freed with the test.
using Node = std::unique_ptr<Group3D>;

class Loader3DSTest : public ImageFileTest {
 protected:
  // Writes the file, making its folders first.
  void put(const std::string& rel, const std::string& bytes) {
    const std::size_t slash = rel.rfind('/');
    if (slash != std::string::npos) mkdirs(rel.substr(0, slash));
    writeHost(rel, bytes);
  }
  void writeModel(const std::string& rel, const Model3DS& model) { put(rel, write3ds(model)); }
  void writePicture(const std::string& rel, int w, int h) { put(rel, bmpFile(gradientPicture(w, h), 24)); }
  Node load(LPCWSTR folder, LPCWSTR path, float radius = 4.0f) {
    return Node(Loader3DS().load(folder, path, radius, &cache_));
  }
  Node loadBytes(const std::string& bytes, float radius = 4.0f) {
    put("m/raw.3ds", bytes);
    return load(u"\\m", u"raw.3ds", radius);
  }
  // A main chunk around editor data built by `fill`.
  static std::string file(const std::function<void(ChunkWriter&)>& fill) {
    ChunkWriter w;
    w.begin(kMain);
    w.begin(kEditor);
    fill(w);
    w.end();
    w.end();
    return w.bytes();
  }

  // Two meshes and a material with colours, percentages and both maps (its picture written).
  Model3DS smallModel() {
    writePicture("m/skin.bmp", 8, 8);
    Model3DS model;
    Material3DS skin;
    skin.name = "skin";
    skin.diffuse = Colour3DS{0x808080, true};
    skin.shininessStrength = Percentage::whole(30);
    skin.transparency = Percentage::fraction(0.5f);
    skin.texture = Map3DS{"skin.bmp", Percentage::whole(100)};
    skin.opacity = Map3DS{"skin.bmp", Percentage::fraction(0.5f)};
    model.materials = {skin};
    model.meshes = {unitMesh("one", "skin"), cubeMesh("two", "skin")};
    return model;
  }

  TextureCache cache_;
};

TEST_F(Loader3DSTest, AxesAndTextureCoordinatesTurnIntoTheEnginesSpace) {
  Model3DS model;
  model.meshes.push_back(unitMesh("tri", ""));
  writeModel("m/tri.3ds", model);
  Node node = load(u"\\m", u"tri.3ds");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->meshCount(), 1);
  Mesh* mesh = node->meshAt(0);
  EXPECT_EQ(std::u16string(mesh->name), u"tri");
  ASSERT_EQ(mesh->vertexCount(), 3);
  // Written as engine (-1, 3, -2), stored as (1, 2, 3): read back where it was.
  const Vertex* v = mesh->vertexAt(0);
  EXPECT_FLOAT_EQ(v->position.x, -1.0f);
  EXPECT_FLOAT_EQ(v->position.y, 3.0f);
  EXPECT_FLOAT_EQ(v->position.z, -2.0f);
  EXPECT_FLOAT_EQ(v->u, 0.25f);
  EXPECT_FLOAT_EQ(v->v, 0.75f);
  ASSERT_EQ(mesh->faceCount(), 1);
  EXPECT_EQ(mesh->faceAt(0)->index[1], 1);
  EXPECT_EQ(node->radius, 4.0f);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Loader3DSTest, MaterialsKeepNamesColoursFlagsMapsAndAmounts) {
  writePicture("m/skin.bmp", 16, 16);
  writePicture("m/alpha.bmp", 16, 16);
  writePicture("m/chrome.bmp", 256, 256);
  Model3DS model;
  Material3DS plain;
  plain.name = "plain";
  plain.diffuse = Colour3DS{0x336699, false};
  plain.selfIllumination = Colour3DS{0x102030, false};
  plain.shininessStrength = Percentage::whole(50);
  plain.transparency = Percentage::whole(40);
  Material3DS floats;
  floats.name = "floats";
  floats.diffuse = Colour3DS{0xC08040, true};
  floats.shininess = Percentage::whole(70);
  floats.shininessStrength = Percentage::fraction(0.5f);
  floats.twoSided = true;
  floats.wireframe = true;
  floats.shading = 1;
  Material3DS mapped;
  mapped.name = "mapped";
  mapped.texture = Map3DS{"skin.bmp", Percentage::whole(80)};
  mapped.opacity = Map3DS{"alpha.bmp", Percentage::fraction(0.25f)};
  mapped.reflection = Map3DS{"chrome.bmp", Percentage::whole(30)};
  mapped.shading = 3;
  model.materials = {plain, floats, mapped};
  model.meshes = {unitMesh("a", "plain"), unitMesh("b", "floats"), unitMesh("c", "mapped")};
  writeModel("m/mats.3ds", model);
  Node node = load(u"\\m", u"mats.3ds");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->materialCount(), 3);

  struct Expected {
    LPCWSTR mesh;
    LPCWSTR material;
    std::uint32_t colour;
    std::uint32_t luminous;
    int reflectivity;
    int transparency;
    bool flat, wireframe, doubleSided;
  };
  const Expected table[] = {
      {u"a", u"plain", 0x336699, 0x102030, 127, 102, false, false, false},
      {u"b", u"floats", 0xC08040, 0, 127, 0, true, true, true},  // float channels 0..1, scaled
      {u"c", u"mapped", 0x969696, 0, 255, 0, false, false, false},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(std::string(e.mesh, e.mesh + 1));
    Mesh* mesh = node->findMesh(e.mesh);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->material, nullptr);
    EXPECT_EQ(mesh->material, node->findMaterial(e.material));
    EXPECT_EQ(std::u16string(mesh->materialName), e.material);
    EXPECT_EQ(mesh->material->colour, e.colour);
    EXPECT_EQ(mesh->material->luminousColour, e.luminous);
    EXPECT_EQ(mesh->material->reflectivity, e.reflectivity);
    EXPECT_EQ(mesh->material->transparency, e.transparency);
    EXPECT_EQ(mesh->material->flat, e.flat);
    EXPECT_EQ(mesh->material->wireframe, e.wireframe);
    EXPECT_EQ(mesh->material->doubleSided, e.doubleSided ? 1 : 0);
  }
  Material3D* m = node->findMaterial(u"mapped");
  EXPECT_EQ(m->texture, cache_.get(u"\\m", u"skin.bmp", true, false));
  EXPECT_EQ(m->opacityMap, cache_.get(u"\\m", u"alpha.bmp", true, false));
  EXPECT_EQ(m->environmentMap, cache_.get(u"\\m", u"chrome.bmp", true, false));
  EXPECT_EQ(cache_.count(), 3);
  ASSERT_TRUE(m->texture->image->hasPixels());
  EXPECT_EQ(m->texture->image->bitsPerPixel, 32);  // power-of-two textures for the rasteriser
  EXPECT_EQ(m->environmentMap->width, 256);
  EXPECT_FLOAT_EQ(m->textureAmount, 0.8f);
  EXPECT_FLOAT_EQ(m->opacityAmount, 0.25f);
  EXPECT_FLOAT_EQ(m->environmentAmount, 0.3f);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Loader3DSTest, AMeshWithoutItsMaterialGetsTheDefaultWhenPrepared) {
  Model3DS model;
  Material3DS other;
  other.name = "other";
  model.materials = {other};
  model.meshes = {unitMesh("lost", "nosuch"), unitMesh("bare", "")};
  writeModel("m/lost.3ds", model);
  Node node = load(u"\\m", u"lost.3ds");
  ASSERT_NE(node, nullptr);
  Mesh* lost = node->findMesh(u"lost");
  EXPECT_EQ(std::u16string(lost->materialName), u"nosuch");
  EXPECT_EQ(lost->material, nullptr);
  EXPECT_EQ(node->findMesh(u"bare")->material, nullptr);
  node->prepareMeshes();
  ASSERT_NE(lost->material, nullptr);
  EXPECT_NE(lost->material, node->findMaterial(u"other"));
  EXPECT_EQ(lost->material->colour, 0x969696u);
}

TEST_F(Loader3DSTest, AModelInASubfolderTakesItsTexturesFromThere) {
  Model3DS model;
  Material3DS skin;
  skin.name = "skin";
  skin.texture = Map3DS{"skin.bmp", Percentage::whole(100)};
  model.materials = {skin};
  model.meshes = {cubeMesh("cube", "skin")};
  writeModel("res/sub/m.3ds", model);
  writePicture("res/sub/skin.bmp", 8, 8);
  writePicture("res/skin.bmp", 4, 4);  // beside the folder, not beside the model

  struct Case {
    LPCWSTR path;
    bool found;
  };
  for (const Case& c : {Case{u"sub\\m.3ds", true}, Case{u"\\sub\\m.3ds", true}, Case{u"m.3ds", false}}) {
    TextureCache cache;
    orv::ui::resetRecords();
    Node node(Loader3DS().load(u"\\res", c.path, 10.0f, &cache));
    EXPECT_EQ(node != nullptr, c.found);
    if (!node) {
      ASSERT_EQ(boxes().size(), 1u);
      EXPECT_EQ(boxes()[0].text, u"Error: can not find the 3DS file '\\res\\m.3ds'");
      continue;
    }
    Texture* t = node->findMaterial(u"skin")->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sourceWidth, 8);
    // Fitted to the radius: the cube of side 2 now reaches 10 on each side.
    Vector3 min, max;
    node->getBounds(min, max, nullptr, nullptr);
    EXPECT_FLOAT_EQ(min.x, -10.0f);
    EXPECT_FLOAT_EQ(max.y, 10.0f);
    EXPECT_EQ(node->radius, 10.0f);
  }
  // Without a cache the texture is made for the model; the caller frees it.
  Node node(Loader3DS().load(u"\\res", u"sub\\m.3ds", 1.0f, nullptr));
  ASSERT_NE(node, nullptr);
  Texture* own = node->findMaterial(u"skin")->texture;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->sourceWidth, 8);
  delete own;
}

TEST_F(Loader3DSTest, FittingCentresAndScalesTheModel) {
  Model3DS model;
  Mesh3DS m;
  m.name = "box";
  m.vertices = {{0, 0, 0}, {4, 2, 1}};
  model.meshes = {m};
  writeModel("m/box.3ds", model);
  Node node = load(u"\\m", u"box.3ds", 10.0f);
  Vector3 min, max;
  node->getBounds(min, max, nullptr, nullptr);
  EXPECT_FLOAT_EQ(min.x, -10.0f);
  EXPECT_FLOAT_EQ(min.y, -5.0f);
  EXPECT_FLOAT_EQ(min.z, -2.5f);
  EXPECT_FLOAT_EQ(max.x, 10.0f);
}

TEST_F(Loader3DSTest, FilesThatCannotBeReadAsModelsGiveABoxAndNoNode) {
  struct Case {
    const char* what;
    std::string bytes;  // none: no file at all
    bool exists;
    std::u16string text;
  };
  ChunkWriter notMain;
  notMain.begin(kEditor);
  notMain.end();
  const Case table[] = {
      {"missing", "", false, u"Error: can not find the 3DS file '\\m\\raw.3ds'"},
      {"empty", "", true, u"Error: this is not a valid 3DS file: '\\m\\raw.3ds'."},
      {"short", std::string("\x4D\x4D\x06", 3), true, u"Error: this is not a valid 3DS file: '\\m\\raw.3ds'."},
      {"another first chunk", notMain.bytes(), true, u"Error: this is not a valid 3DS file: '\\m\\raw.3ds'."},
      {"a picture", bmpFile(gradientPicture(2, 2), 24), true, u"Error: this is not a valid 3DS file: '\\m\\raw.3ds'."},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    orv::ui::resetRecords();
    if (c.exists) put("m/raw.3ds", c.bytes);
    Node node = load(u"\\m", u"raw.3ds");
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(boxes(), (std::vector<Box>{{u"Exception", c.text, MB_OK | MB_ICONEXCLAMATION}}));
  }
  // Something there that is no file the game reads (a link another user could redirect, into a folder
  // they may write) is said as what it is, not as missing.
  orv::testsupport::TempFolder shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  std::ofstream(shared.path() + "/real.3ds");
  std::remove(host("m/raw.3ds").c_str());
  std::filesystem::create_symlink(shared.path() + "/real.3ds", host("m/raw.3ds"));
  orv::ui::resetRecords();
  EXPECT_EQ(load(u"\\m", u"raw.3ds"), nullptr);
  EXPECT_EQ(boxes(), (std::vector<Box>{{u"Exception",
                                        u"Error: can not open the 3DS file '\\m\\raw.3ds': it is a symbolic link, "
                                        u"which the game does not follow.",
                                        MB_OK | MB_ICONEXCLAMATION}}));
}

// A model beyond what a model may be is not made and is said in one box that names it: a file larger
// than a model file may be (not read), more meshes, materials or maps than a model may have, or a model
// with which the models held would take more than their memory. At the bounds it is read.
TEST_F(Loader3DSTest, ModelsBeyondTheirBoundsAreRefusedInOneBox) {
  auto meshes = [](int n) {
    return file([n](ChunkWriter& w) {
      for (int i = 0; i < n; ++i) {
        w.begin(kObject);
        w.text("m" + std::to_string(i));
        w.empty(kTriangleMesh);
        w.end();
      }
    });
  };
  auto materials = [](int n, bool mapped) {
    return file([n, mapped](ChunkWriter& w) {
      for (int i = 0; i < n; ++i) {
        Material3DS m;
        m.name = "mat" + std::to_string(i);
        if (mapped) m.texture = m.opacity = m.reflection = Map3DS{"skin.bmp"};
        writeMaterial(w, m);
      }
    });
  };
  writePicture("m/skin.bmp", 8, 8);
  const struct {
    const char* what;
    std::string bytes;
    std::uintmax_t size;  // the file made this long (a hole after its bytes), when not 0
    const char* says;     // empty: read
  } cases[] = {
      {"a file one byte beyond", meshes(1), (4u << 20) + 1,
       "is damaged: its 4194305 bytes are more than a model file may have (4194304 at most)."},
      {"a file at the bound", meshes(1), 4u << 20, ""},
      {"one mesh too many", meshes(kMaxModelMeshes + 1), 0,
       "is damaged: its meshes number more than a model may have (256 at most)."},
      {"the meshes a model may have", meshes(kMaxModelMeshes), 0, ""},
      {"one material too many", materials(kMaxModelMaterials + 1, false), 0,
       "is damaged: its materials number more than a model may have (256 at most)."},
      {"the materials a model may have", materials(kMaxModelMaterials, false), 0, ""},
      {"maps beyond the bound", materials(kMaxModelMaps / 3 + 1, true), 0,
       "is damaged: its maps number more than a model may have (256 at most)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("m/raw.3ds", c.bytes);
    if (c.size) std::filesystem::resize_file(host("m/raw.3ds"), c.size);
    orv::ui::resetRecords();
    resetFileRefusals();
    const long long before = modelMemory();
    Node node = load(u"\\m", u"raw.3ds");
    const std::vector<Box> shown = boxes();
    if (!*c.says) {
      EXPECT_NE(node, nullptr);
      EXPECT_EQ(shown, std::vector<Box>{});
      continue;
    }
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(modelMemory(), before);  // nothing of it is held
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"The file \"\\m\\raw.3ds\" " + orv::base::utf8ToWide(c.says));
  }
  // Models kept until the models held would take more than their memory: the one that would is not made,
  // and while they are held no further model is read.
  writeModel("m/heavy.3ds", heavyModel());
  ASSERT_LE(readHost("m/heavy.3ds").size(), static_cast<std::size_t>(kMaxModelFileBytes));
  orv::ui::resetRecords();
  resetFileRefusals();
  std::vector<Node> held;
  for (int i = 0; i < 100 && modelMemory() <= kMaxModelMemory; ++i) {
    Node node = load(u"\\m", u"heavy.3ds");
    if (!node) break;
    held.push_back(std::move(node));
  }
  EXPECT_GE(held.size(), 1u);
  EXPECT_LE(modelMemory(), kMaxModelMemory);
  // The box names what is over: a model held of the most memory (the one refused had taken less when it
  // was stopped), here of the same file.
  const std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  const std::string said = orv::base::wideToUtf8(shown[0].text.c_str());
  EXPECT_TRUE(std::regex_match(said, std::regex("The file \"\\\\m\\\\heavy\\.3ds\" cannot be used: its \\d+ bytes of "
                                                "3-D models leave too little room for the other models held at once "
                                                "\\(67108864 bytes at most together\\)\\.")))
      << said;
  EXPECT_EQ(held.front()->cloneWithinBound(Group3D::kCopyMeshes), nullptr);
  held.pop_back();
  Node copy(held.front()->cloneWithinBound(Group3D::kCopyMeshes | Group3D::kCopyMaterials));
  EXPECT_NE(copy, nullptr);
  resetFileRefusals();
}

// A model refused because the models held would take more than their memory with it is told by what is
// over: a model held that took more than it is named (the file to change), not the next file read.
TEST_F(Loader3DSTest, AModelRefusedForTheModelsHeldNamesTheLargestHeld) {
  writeModel("m/heavy.3ds", heavyModel());
  Model3DS half = heavyModel();
  half.meshes.resize(2);
  writeModel("m/half.3ds", half);
  std::vector<Node> held;
  for (const char* name : {"heavy.3ds", "heavy.3ds"}) {
    held.emplace_back(load(u"\\m", orv::base::utf8ToWide(name).c_str()));
    ASSERT_NE(held.back(), nullptr);
  }
  orv::ui::resetRecords();
  resetFileRefusals();
  for (int i = 0; i < 10; ++i) {
    Node node = load(u"\\m", u"half.3ds");
    if (!node) break;
    held.push_back(std::move(node));
  }
  const std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(shown[0].text.c_str()).rfind("The file \"\\m\\heavy.3ds\" cannot be used: its ", 0),
            0u)
      << orv::base::wideToUtf8(shown[0].text.c_str());
  resetFileRefusals();
}

// A model file whose size cannot be found is not read: it is said as a file that cannot be read, never
// taken as an empty file that is no model.
TEST_F(Loader3DSTest, AModelWhoseSizeCannotBeFoundIsSaidAsOneThatCannotBeRead) {
  Model3DS model;
  model.meshes.push_back(unitMesh("tri", ""));
  writeModel("m/tri.3ds", model);
  orv::ui::resetRecords();
  g_tellFails = true;
  Node node = load(u"\\m", u"tri.3ds");
  g_tellFails = false;
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(boxes(), (std::vector<Box>{{u"Exception", u"Error: can not read the 3DS file '\\m\\tri.3ds'.",
                                        MB_OK | MB_ICONEXCLAMATION}}));
  EXPECT_NE(load(u"\\m", u"tri.3ds"), nullptr);  // read once its size can be found
}

// Totals of what a node holds, to compare nodes read from longer and shorter files.
struct Counts {
  int meshes = 0, vertices = 0, faces = 0, materials = 0, textured = 0;
  bool covers(const Counts& o) const {
    return meshes >= o.meshes && vertices >= o.vertices && faces >= o.faces && materials >= o.materials &&
           textured >= o.textured;
  }
};

Counts countsOf(const Group3D& node) {
  Counts c;
  c.meshes = node.meshCount();
  c.materials = node.materialCount();
  for (int i = 0; i < node.meshCount(); ++i) {
    c.vertices += node.meshAt(i)->vertexCount();
    c.faces += node.meshAt(i)->faceCount();
  }
  for (int i = 0; i < node.materialCount(); ++i) c.textured += node.materialAt(i)->texture != nullptr;
  return c;
}

void expectFacesWithinTheirMeshes(const Group3D& node) {
  for (int i = 0; i < node.meshCount(); ++i) {
    const Mesh* m = node.meshAt(i);
    for (int f = 0; f < m->faceCount(); ++f)
      for (int k = 0; k < 3; ++k) EXPECT_LT(m->faceAt(f)->index[k], m->vertexCount());
  }
}

TEST_F(Loader3DSTest, AModelCutShortAtEveryByteGivesWhatWasReadSoFar) {
  const std::string whole = write3ds(smallModel());
  Node full = loadBytes(whole);
  ASSERT_NE(full, nullptr);
  const Counts all = countsOf(*full);
  EXPECT_EQ(all.meshes, 2);
  EXPECT_EQ(all.vertices, 27);
  EXPECT_EQ(all.faces, 13);
  EXPECT_EQ(all.textured, 1);

  Counts before;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    orv::ui::resetRecords();
    Node node = loadBytes(whole.substr(0, cut));
    if (cut < 6) {
      EXPECT_EQ(node, nullptr);  // not even the main chunk's header
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(boxes().empty());
    const Counts now = countsOf(*node);
    EXPECT_TRUE(now.covers(before));  // a longer file never gives less
    EXPECT_TRUE(all.covers(now));
    expectFacesWithinTheirMeshes(*node);
    before = now;
  }
}

TEST_F(Loader3DSTest, RandomlyDamagedModelsAreReadWithoutLeavingTheirData) {
  const std::string whole = write3ds(smallModel());
  // Where chunk headers start, so that some damage lands on ids and lengths.
  std::vector<std::size_t> headers;
  for (std::size_t at = 0; at + 6 <= whole.size(); ++at) {
    const auto id = static_cast<std::uint16_t>(static_cast<unsigned char>(whole[at]) |
                                               (static_cast<unsigned char>(whole[at + 1]) << 8));
    if (id == kMain || id == kEditor || id == kObject || id == kTriangleMesh || id == kVertexList || id == kFaceList ||
        id == kMaterial || id == kTextureMap)
      headers.push_back(at);
  }
  std::mt19937 random(45);
  const std::uint32_t lengths[] = {0, 1, 5, 6, 7, 0x7FFFFFFF, 0xFFFFFFFF};
  for (int round = 0; round < 400; ++round) {
    std::string damaged = whole;
    const int hits = 1 + static_cast<int>(random() % 6);
    for (int h = 0; h < hits; ++h) {
      if (random() % 3 == 0) {
        // A chunk length made absurd.
        const std::size_t at = headers[random() % headers.size()] + 2;
        const std::uint32_t v = lengths[random() % std::size(lengths)];
        for (int k = 0; k < 4; ++k) damaged[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
      } else {
        damaged[6 + random() % (damaged.size() - 6)] = static_cast<char>(random() & 0xFF);
      }
    }
    if (random() % 4 == 0) damaged.resize(6 + random() % (damaged.size() - 6));
    SCOPED_TRACE(round);
    orv::ui::resetRecords();
    Node node = loadBytes(damaged);
    ASSERT_NE(node, nullptr);  // the main chunk's header is never touched
    expectFacesWithinTheirMeshes(*node);
    node->prepareMeshes();
  }
}

TEST_F(Loader3DSTest, DamagedOrUnusualChunksAreDroppedOrPassedOver) {
  struct Case {
    const char* what;
    std::function<void(ChunkWriter&)> fill;
    int meshes, vertices, faces, materials;
    std::uint32_t firstColour;  // of the first material, when there is one
  };
  auto triangle = [](ChunkWriter& w, std::vector<std::array<std::uint16_t, 3>> faces) {
    Mesh3DS m = unitMesh("t", "");
    m.faces = std::move(faces);
    writeMesh(w, m);
  };
  auto named = [](ChunkWriter& w, const char* name) {
    w.begin(kMaterialName);
    w.text(name);
    w.end();
  };
  auto diffuse = [](ChunkWriter& w, std::uint16_t sub, int bytes) {
    w.begin(kDiffuse);
    w.begin(sub);
    for (int i = 0; i < bytes; ++i) w.u8(0x7F);
    w.end();
    w.end();
  };
  const Case table[] = {
      {"face index 9 on 3 vertices",
       [&](ChunkWriter& w) {
         triangle(w, {{0, 1, 2}, {0, 9, 1}, {2, 1, 0}});
       },
       1, 3, 2, 0, 0},
      {"an unknown chunk between two objects",
       [&](ChunkWriter& w) {
         triangle(w, {{0, 1, 2}});
         w.begin(0x1234);
         w.raw(std::string(40, '\xFF'));
         w.begin(kTriangleMesh);  // nested in the unknown chunk: skipped with it
         w.end();
         w.end();
         triangle(w, {{0, 1, 2}});
       },
       2, 6, 2, 0, 0},
      {"mesh data before any mesh",
       [&](ChunkWriter& w) {
         w.begin(kVertexList);
         w.u16(1);
         for (int i = 0; i < 3; ++i) w.f32(1.0f);
         w.end();
         w.begin(kFaceList);
         w.u16(0);
         w.end();
         triangle(w, {{0, 1, 2}});
       },
       1, 3, 1, 0, 0},
      {"material data before any material",
       [&](ChunkWriter& w) {
         named(w, "early");
         diffuse(w, kColourBytes, 3);
         w.empty(kTwoSided);
         Material3DS m;
         m.name = "real";
         m.diffuse = Colour3DS{0x010203, false};
         writeMaterial(w, m);
       },
       0, 0, 0, 1, 0x010203},
      {"a colour of another kind is passed over whole",
       [&](ChunkWriter& w) {
         w.begin(kMaterial);
         named(w, "linear");
         diffuse(w, 0x0013, 12);
         w.empty(kTwoSided);
         w.end();
       },
       0, 0, 0, 1, 0},
      {"a percentage of another kind is passed over whole",
       [&](ChunkWriter& w) {
         w.begin(kMaterial);
         named(w, "p");
         w.begin(kTransparency);
         w.begin(0x0032);
         w.u32(0xFFFFFFFF);
         w.end();
         w.end();
         diffuse(w, kColourBytes, 3);
         w.end();
       },
       0, 0, 0, 1, 0x7F7F7F},
      {"a material without a name is dropped",
       [&](ChunkWriter& w) {
         w.begin(kMaterial);
         diffuse(w, kColourBytes, 3);
         w.end();
         Material3DS m;
         m.name = "named";
         writeMaterial(w, m);
         w.begin(kMaterial);  // the last one, never named either
         w.end();
       },
       0, 0, 0, 1, 0x969696},
      {"a name longer than the buffer",
       [&](ChunkWriter& w) {
         Mesh3DS m = unitMesh(std::string(300, 'n'), "");
         writeMesh(w, m);
       },
       1, 3, 1, 0, 0},
      {"a chunk whose length runs past the end",
       [&](ChunkWriter& w) {
         triangle(w, {{0, 1, 2}});
         w.u16(0x2222);
         w.u32(1000);
       },
       1, 3, 1, 0, 0},
      {"a chunk length below its header",
       [&](ChunkWriter& w) {
         w.u16(0x2222);
         w.u32(2);
         triangle(w, {{0, 1, 2}});
       },
       1, 3, 1, 0, 0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    orv::ui::resetRecords();
    Node node = loadBytes(file(c.fill));
    ASSERT_NE(node, nullptr);
    const Counts got = countsOf(*node);
    EXPECT_EQ(got.meshes, c.meshes);
    EXPECT_EQ(got.vertices, c.vertices);
    EXPECT_EQ(got.faces, c.faces);
    EXPECT_EQ(got.materials, c.materials);
    if (c.materials > 0) {
      EXPECT_EQ(node->materialAt(0)->colour, c.firstColour);
    }
    EXPECT_TRUE(boxes().empty());
  }
}

TEST_F(Loader3DSTest, WhatFollowsAPassedOverColourIsStillRead) {
  Node node = loadBytes(file([](ChunkWriter& w) {
    w.begin(kMaterial);
    w.begin(kMaterialName);
    w.text("m");
    w.end();
    w.begin(kDiffuse);
    w.begin(0x0013);
    w.raw(std::string(12, '\x01'));
    w.end();
    w.end();
    w.empty(kTwoSided);
    w.end();
  }));
  ASSERT_NE(node, nullptr);
  Material3D* m = node->findMaterial(u"m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->colour, 0u);
  EXPECT_EQ(m->doubleSided, 1);
  // Named twice: the second name holds, and the material is in the list once.
  Node renamed = loadBytes(file([](ChunkWriter& w) {
    w.begin(kMaterial);
    for (const char* n : {"first", "second"}) {
      w.begin(kMaterialName);
      w.text(n);
      w.end();
    }
    w.end();
  }));
  ASSERT_EQ(renamed->materialCount(), 1);
  EXPECT_EQ(std::u16string(renamed->materialAt(0)->name), u"second");
}

TEST_F(Loader3DSTest, MapNamesThatLeaveTheModelsFolderAreRefused) {
  writePicture("secret.bmp", 8, 8);
  writePicture("m/ok.bmp", 8, 8);
  writePicture("m/tex/in.bmp", 8, 8);
  struct Case {
    const char* name;
    bool loaded;
  };
  const Case table[] = {
      {"ok.bmp", true},        {"tex\\in.bmp", true},     {"..\\secret.bmp", false}, {"tex\\..\\..\\secret.bmp", false},
      {"\\secret.bmp", false}, {"C:\\secret.bmp", false}, {"c:secret.bmp", false}};
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    TextureCache cache;
    Model3DS model;
    Material3DS m;
    m.name = "m";
    m.texture = Map3DS{c.name, Percentage::whole(60)};
    model.materials = {m};
    writeModel("m/maps.3ds", model);
    Node node(Loader3DS().load(u"\\m", u"maps.3ds", 1.0f, &cache));
    ASSERT_NE(node, nullptr);
    Material3D* got = node->findMaterial(u"m");
    EXPECT_EQ(got->texture != nullptr, c.loaded);
    if (got->texture) {
      EXPECT_TRUE(got->texture->image->hasPixels());
    }
    EXPECT_EQ(cache.count(), c.loaded ? 1 : 0);
    EXPECT_FLOAT_EQ(got->textureAmount, 0.6f);
  }
}

TEST_F(Loader3DSTest, MapsOfDifferentSizesGiveOneBoxAtTheSecond) {
  writePicture("m/a16.bmp", 16, 16);
  writePicture("m/b16.bmp", 16, 16);
  writePicture("m/c32.bmp", 32, 32);
  struct Case {
    const char* texture;
    const char* opacity;
    bool box;
  };
  for (const Case& c :
       {Case{"a16.bmp", "b16.bmp", false}, Case{"a16.bmp", "c32.bmp", true}, Case{"c32.bmp", "a16.bmp", true}}) {
    SCOPED_TRACE(std::string(c.texture) + " " + c.opacity);
    orv::ui::resetRecords();
    TextureCache cache;
    Model3DS model;
    Material3DS m;
    m.name = "m";
    m.texture = Map3DS{c.texture, Percentage::whole(100)};
    m.opacity = Map3DS{c.opacity, Percentage::whole(100)};
    m.reflection = Map3DS{"b16.bmp", Percentage::whole(100)};
    model.materials = {m, m};  // two materials, so that a box for each would show twice
    model.materials[1].name = "n";
    model.materials[1].opacity.reset();
    writeModel("m/two.3ds", model);
    Node node(Loader3DS().load(u"\\m", u"two.3ds", 1.0f, &cache));
    ASSERT_NE(node, nullptr);
    const std::vector<Box> expected =
        c.box ? std::vector<Box>{{u"Error", u"The alpha channel texture does not match original texture in deminsion.",
                                  MB_OK | MB_ICONINFORMATION}}
              : std::vector<Box>{};
    EXPECT_EQ(boxes(), expected);
    EXPECT_NE(node->findMaterial(u"m")->opacityMap, nullptr);  // the model is still returned whole
  }
}

}  // namespace
