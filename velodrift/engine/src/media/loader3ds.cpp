/*
 * Turns a 3DS model file into a Group3D of meshes and materials. The loader reads the whole file
 * into memory, then walks its chunks in file order with a single cursor, as a flat sequence rather
 * than a tree: a container's header is consumed and its children simply come next. The walk keeps
 * a current mesh and a current material, and data chunks apply to whichever was started last.
 * Short reads and broken limits both raise one shared stop flag, but a short read keeps what was
 * built so far, while a broken limit discards the model. Meshes are matched to materials by name
 * once the walk is over.
 */
#include "velodrift/engine/loader3ds.h"

#include <cstring>
#include <unordered_set>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/chunks3ds.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

namespace {

using namespace chunk3ds;

constexpr LPCWSTR kExceptionTitle = u"Exception";

// Both tests are numeric ranges, so an id lying between the named ones counts too. That does no
// harm: with no mesh or material it is skipped by the guard in readChunk, and otherwise an
// unhandled one is skipped by the default case.
bool isMeshChunk(std::uint16_t id) { return id >= kVertexList && id <= kMeshMatrix; }
bool isMaterialChunk(std::uint16_t id) { return id >= kMaterialName && id <= kReflectionMap; }

// Rounds to nearest: 0.5 gives 0.5 * 255 + 0.5 = 128. The limits are tested before the cast
// because converting a float that is out of range for the integer type is undefined.
std::uint32_t channelOf(float f) {
  const float scaled = f * 255.0f + 0.5f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

}  // namespace

// Settles the paths, checks the size limits, reads the file into data_ and hands it to readModel.
// Returns null after any failure. The cache pointer is borrowed for the length of the call;
// passing null means the maps are created for this model alone.
Group3D* Loader3DS::load(LPCWSTR folder, LPCWSTR path, float radius, TextureCache* cache) {
  cache_ = cache;
  textureFolder_ = folder ? folder : u"";
  // The trailing separator lets file and map names be appended directly later on.
  if (textureFolder_.empty() || textureFolder_.back() != u'\\') textureFolder_ += u'\\';
  modelPath_ = path ? path : u"";
  if (!modelPath_.empty() && modelPath_.front() == u'\\') modelPath_.erase(0, 1);
  std::u16string fileName = modelPath_;
  // With folder "data" and path "cars\red.3ds", textureFolder_ becomes "data\cars\" and fileName
  // "red.3ds", so the joined path is the same file while maps resolve against "data\cars\".
  const std::size_t cut = modelPath_.find(u'\\');
  if (cut != std::u16string::npos) {
    // Textures are looked for beside the model.
    textureFolder_ += modelPath_.substr(0, cut + 1);
    fileName = modelPath_.substr(cut + 1);
  }
  std::u16string full = textureFolder_ + fileName;
  // normalizePath edits its argument in place, so it gets a writable, zero-terminated copy.
  std::vector<WCHAR> folded(full.begin(), full.end());
  folded.push_back(0);
  normalizePath(folded.data());

  fullPath_ = folded.data();
  // With the models held already at their bound, no more is read.
  if (modelMemory() >= kMaxModelMemory) {
    refuseForModelMemory(folded.data(), 0, u"with it");
    cache_ = nullptr;
    return nullptr;
  }
  std::FILE* file = openResourceFile(folded.data(), u"rb");
  if (!file) {
    if (!sayStoreRefusal()) {
      // Something there that is no file the game reads is said as what it is.
      const std::u16string text =
          resourceAbsent() ? u"Error: can not find the 3DS file '" + fullPath_ + u"'"
                           : u"Error: can not open the 3DS file '" + fullPath_ + u"': " + resourceErrorText() + u".";
      MessageBox(nullptr, text.c_str(), kExceptionTitle, MB_OK | MB_ICONEXCLAMATION);
    }
    return nullptr;
  }
  const long long size = resourceFileSize(file);
  if (size < 0) {
    closeResourceFile(file);
    MessageBox(nullptr, (u"Error: can not read the 3DS file '" + fullPath_ + u"'.").c_str(), kExceptionTitle,
               MB_OK | MB_ICONEXCLAMATION);
    cache_ = nullptr;
    return nullptr;
  }
  // Checked before the buffer is allocated, so the file's size cannot demand more memory than the
  // limit.
  if (size > kMaxModelFileBytes) {
    closeResourceFile(file);
    refuseFile(folded.data(),
               orv::base::wstrPrintf(u"its %lld bytes are more than a model file may have (%lld at most)", size,
                                     kMaxModelFileBytes),
               true);
    cache_ = nullptr;
    return nullptr;
  }
  // As far as the size found (a file that grew since is read no further). A read that fails is told as
  // that, never taken for a model cut short.
  data_.assign(static_cast<std::size_t>(size), 0);
  std::u16string failure;
  // The buffer shrinks to the bytes really read, so bytesLeft never counts zero filler as file
  // content.
  data_.resize(readResource(file, data_.data(), data_.size(), &failure));
  closeResourceFile(file);
  if (!failure.empty()) {
    data_.clear();
    MessageBox(nullptr, (u"Error: can not read the 3DS file '" + fullPath_ + u"': " + failure + u".").c_str(),
               kExceptionTitle, MB_OK | MB_ICONEXCLAMATION);
    cache_ = nullptr;
    return nullptr;
  }
  pos_ = 0;
  path_ = folded.data();
  Group3D* node = readModel(radius);
  data_.clear();
  // clear alone keeps the capacity; this asks for the file buffer to be given back, since the
  // loader object may outlive the load.
  data_.shrink_to_fit();
  cache_ = nullptr;
  return node;
}

Group3D* Loader3DS::readModel(float radius) {
  // Baseline for working out how much model memory this one load adds, both for the refusal
  // message and for holdModelFile.
  const long long before = modelMemory();
  node_ = new Group3D();
  mesh_ = nullptr;
  material_ = nullptr;
  materialNamed_ = false;
  objectName_[0] = 0;
  done_ = 0;
  // The first chunk must be kMain. A file too short for a header fails here as well.
  if (!readChunkHeader() || chunkId_ != kMain) {
    MessageBox(nullptr, (u"Error: this is not a valid 3DS file: '" + fullPath_ + u"'.").c_str(), kExceptionTitle,
               MB_OK | MB_ICONEXCLAMATION);
    delete node_;
    node_ = nullptr;
    return nullptr;
  }
  done_ = 0;
  materials_ = maps_ = 0;
  beyond_.clear();
  beyondMemory_ = false;
  // Each pass handles one chunk, then tests the limits, so a model can overshoot by what one chunk
  // adds before it is stopped.
  while (!done_) {
    readChunk();
    if (node_->meshCount() > kMaxModelMeshes)
      beyond(orv::base::wstrPrintf(u"its meshes number more than a model may have (%d at most)", kMaxModelMeshes),
             true);
    else if (modelMemory() > kMaxModelMemory) beyond(u"", false);  // the models held: said below
  }
  // The last material has no successor to trigger this in startMaterial, so it is done here,
  // before the node is either thrown away or returned.
  dropUnnamedMaterial();
  if (!beyond_.empty() || beyondMemory_) {
    // Nothing of it is kept: the maps made without a cache go with it.
    if (!cache_) {
      // A set, so that a map reachable from several slots is deleted once. It has to be filled
      // while the node still exists, since its materials are the way to the maps.
      std::unordered_set<Texture*> maps;
      for (int i = 0; i < node_->materialCount(); ++i)
        for (Texture* t :
             {node_->materialAt(i)->texture, node_->materialAt(i)->opacityMap, node_->materialAt(i)->environmentMap})
          if (t) maps.insert(t);
      for (Texture* t : maps) delete t;
    }
    // Measured before the node is deleted, while its memory is still counted.
    const long long taken = modelMemory() - before;
    delete node_;
    node_ = nullptr;
    mesh_ = nullptr;
    if (beyondMemory_) refuseForModelMemory(path_.c_str(), taken, u"with it");
    else refuseFile(path_.c_str(), beyond_, beyondDamaged_);
    return nullptr;
  }

  Group3D* node = node_;
  node_ = nullptr;
  mesh_ = nullptr;
  material_ = nullptr;
  // Binding waits until the whole file is read because a mesh may name a material that is defined
  // after it.
  for (int i = 0; i < node->meshCount(); ++i) {
    Mesh* m = node->meshAt(i);
    m->material = node->findMaterial(m->materialName);
  }
  node->fitToRadius(radius);
  node->radius = radius;
  holdModelFile(node, path_, modelMemory() - before);
  return node;
}

// A header is six bytes: a 16-bit id and a 32-bit length that includes the header itself. An id of
// 0 ends the walk, though the read still counts as successful, so callers that care must look at
// done_ too.
bool Loader3DS::readChunkHeader() {
  if (!readU16(chunkId_) || !readU32(chunkLength_)) return false;
  if (chunkId_ == 0) done_ = 1;
  return true;
}

void Loader3DS::skipChunk() {
  // Besides having nothing to skip, a length under 6 would wrap around in the unsigned subtraction
  // below. A length of 20 skips 14 bytes.
  if (chunkLength_ <= 6) return;
  const std::size_t n = chunkLength_ - 6;
  // A chunk claiming more than remains ends the walk with the cursor at the end of the data.
  if (n > bytesLeft()) {
    pos_ = data_.size();
    done_ = 1;
    return;
  }
  pos_ += n;
}

// Handles one chunk. Every case must leave the cursor at the start of another chunk header, either
// by consuming the payload or, for containers, by stopping at the first child; otherwise payload
// bytes would be taken for an id and a length.
void Loader3DS::readChunk() {
  if (!readChunkHeader() || done_) {
    done_ = 1;
    return;
  }
  // Mesh and material data before any mesh or material have nothing to apply to.
  if ((isMeshChunk(chunkId_) && !mesh_) || (isMaterialChunk(chunkId_) && !material_)) {
    skipChunk();
    return;
  }
  switch (chunkId_) {
    case kMain:
    case kEditor:
    case kShininess:  // its percentage follows and is skipped as a chunk of its own
    case kKeyframer:
    case kObjectNode: break;
    case kObject:
      // The name is kept for the kTriangleMesh chunk, which carries none of its own. At most 64
      // characters fit, plus the terminator.
      if (readString()) orv::base::wstrCopyN(objectName_, 65, wideString_, 64);
      break;
    case kTriangleMesh:
      mesh_ = new Mesh();
      // The node takes the mesh straight away; mesh_ stays as the target for the vertex, face and
      // coordinate chunks that follow.
      node_->addMesh(objectName_, mesh_);
      break;
    case kVertexList: readVertices(); break;
    case kFaceList: readFaces(); break;
    case kFaceMaterial: readFaceMaterial(); break;
    case kTexCoords: readTexCoords(); break;
    case kMeshMatrix:
      // The twelve floats are not used, but must be read to move the cursor past them.
      for (int i = 0; i < 12; ++i) {
        float unused;
        if (!readFloat(unused)) break;
      }
      break;
    case kMaterial: startMaterial(); break;
    case kMaterialName:
      if (!readString()) break;
      // The first name makes the material join the node, which from then on holds it. A further
      // name chunk just renames it, so it is not added twice.
      if (materialNamed_) {
        material_->setName(wideString_);
      } else {
        node_->addMaterial(wideString_, material_);
        materialNamed_ = true;
      }
      break;
    case kDiffuse: readColor(material_->colour); break;
    case kSelfIllumination: readColor(material_->luminousColour); break;
    case kShininessStrength: {
      float p;
      // A stored 50 arrives as 0.5 and gives 127.5 before truncation.
      if (readPercent(p)) material_->reflectivity = truncateToInt(p * 255.0f);
      break;
    }
    case kTransparency: {
      float p;
      if (readPercent(p)) material_->transparency = truncateToInt(p * 255.0f);
      break;
    }
    case kTwoSided: material_->doubleSided = 1; break;
    case kWireframe: material_->wireframe = true; break;
    case kShading: {
      std::uint16_t mode;
      if (readU16(mode) && mode == 1) material_->flat = true;
      break;
    }
    case kTextureMap:
    case kOpacityMap:
    case kReflectionMap: readMap(chunkId_); break;
    case kFrames: {
      std::uint32_t unused;
      if (readU32(unused)) readU32(unused);
      break;
    }
    case kNodeHeader: {
      if (!readString()) break;
      orv::base::wstrCopyN(objectName_, 65, wideString_, 64);
      std::uint16_t unused;
      for (int i = 0; i < 3 && readU16(unused); ++i) {
      }
      break;
    }
    case kPivot:
      for (int i = 0; i < 3; ++i) {
        float unused;
        if (!readFloat(unused)) break;
      }
      break;
    default: skipChunk(); break;
  }
}

void Loader3DS::readVertices() {
  std::uint16_t count;
  if (!readU16(count)) return;
  for (int i = 0; i < count; ++i) {
    float x, y, z;
    if (!readFloat(x) || !readFloat(y) || !readFloat(z)) return;
    // Swaps the vertical axis and mirrors: (1, 2, 3) becomes (-1, 3, -2). The mapping has
    // determinant -1, so it also changes handedness.
    mesh_->addVertex(-x, z, -y);
  }
}

void Loader3DS::readFaces() {
  std::uint16_t count;
  if (!readU16(count)) return;
  // Taken once, so the vertex list has to come before the faces in the file; with no vertices yet,
  // all faces are dropped.
  const int vertices = mesh_->vertexCount();
  for (int i = 0; i < count; ++i) {
    std::uint16_t a, b, c, flags;
    // The flags are discarded, but all four values are read before the index test so that a
    // dropped face leaves the cursor at the next one.
    if (!readU16(a) || !readU16(b) || !readU16(c) || !readU16(flags)) return;
    // A face naming a vertex the mesh does not have would be read outside its vertex list.
    if (a >= vertices || b >= vertices || c >= vertices) continue;
    mesh_->addFace(a, b, c);
  }
}

void Loader3DS::readFaceMaterial() {
  if (!readString()) return;
  // The name applies to the whole mesh. The list of faces it was meant for is read below just to
  // get past it.
  mesh_->setMaterialName(wideString_);
  std::uint16_t count, unused;
  if (!readU16(count)) return;
  for (int i = 0; i < count; ++i)
    if (!readU16(unused)) return;
}

void Loader3DS::readTexCoords() {
  std::uint16_t count;
  if (!readU16(count)) return;
  for (int i = 0; i < count; ++i) {
    float u, v;
    if (!readFloat(u) || !readFloat(v)) return;
    // Turns v upside down, 0.25 becoming 0.75. Pairs beyond the vertex count are still read, to
    // stay in step, but not stored.
    if (i < mesh_->vertexCount()) mesh_->vertexAt(i)->setTexCoords(u, 1.0f - v);
  }
}

// Reads the colour chunk nested in a material property. This overwrites chunkId_ and chunkLength_
// with the nested header.
bool Loader3DS::readColor(std::uint32_t& colour) {
  if (!readChunkHeader()) return false;
  if (chunkId_ == kColourBytes) {
    BYTE r, g, b;
    if (!readByte(r) || !readByte(g) || !readByte(b)) return false;
    colour = packRGB(r, g, b);
    return true;
  }
  if (chunkId_ == kColourFloat) {
    float r, g, b;
    if (!readFloat(r) || !readFloat(g) || !readFloat(b)) return false;
    // Red goes in bits 16 to 23, green in 8 to 15 and blue in the low byte: (1.0, 0.5, 0.0) gives
    // 0xFF8000.
    colour = (channelOf(r) << 16) | (channelOf(g) << 8) | channelOf(b);
    return true;
  }
  // Another kind of colour: passed over whole, so that the walk stays in step.
  colour = 0;
  skipChunk();
  return !done_;
}

bool Loader3DS::readPercent(float& percent) {
  if (!readChunkHeader()) return false;
  if (chunkId_ == kPercentInt) {
    std::uint16_t v;
    if (!readU16(v)) return false;
    // The integer form is signed and scaled by 0.01, so 50 gives 0.5. The float form below is
    // passed on as stored.
    percent = static_cast<float>(static_cast<std::int16_t>(v) * 0.01);
    return true;
  }
  if (chunkId_ == kPercentFloat) return readFloat(percent);
  percent = 0.0f;
  skipChunk();
  return !done_;
}

bool Loader3DS::readString() {
  std::size_t n = 0;
  for (;;) {
    BYTE c;
    if (!readByte(c)) return false;
    if (c == 0) break;
    // Characters beyond the buffer are dropped but still consumed, so the cursor always ends up
    // after the terminator. A string that runs into the end of the data returns false and leaves
    // wideString_ as it was.
    if (n < sizeof string_ - 1) string_[n++] = static_cast<char>(c);
  }
  string_[n] = 0;
  const std::u16string wide = orv::base::codePageToWide(std::string_view(string_, n));
  orv::base::wstrCopy(wideString_, 260, wide.c_str());
  return true;
}

bool Loader3DS::readMapName() {
  std::uint16_t id;
  std::uint32_t length;
  // The map's file-name chunk comes first: its header is passed over.
  if (!readU16(id) || !readU32(length)) return false;
  return readString();
}

// Expects the amount chunk and then the name chunk. The map kind comes in by value because
// readPercent overwrites chunkId_.
void Loader3DS::readMap(int which) {
  if (++maps_ > kMaxModelMaps)
    return beyond(orv::base::wstrPrintf(u"its maps number more than a model may have (%d at most)", kMaxModelMaps),
                  true);
  float amount;
  if (!readPercent(amount) || !readMapName()) return;
  // May be null, for instance for a refused name; the slot is then emptied, even if it held a map
  // before.
  Texture* texture = loadMap(wideString_);
  if (which == kTextureMap) {
    material_->textureAmount = amount;
    replaceMap(material_->texture, texture);
  } else if (which == kOpacityMap) {
    material_->opacityAmount = amount;
    replaceMap(material_->opacityMap, texture);
  } else {
    material_->environmentAmount = amount;
    replaceMap(material_->environmentMap, texture);
    return;
  }
  const Texture* t = material_->texture;
  const Texture* o = material_->opacityMap;
  // Runs after either of the two maps is set, so their order in the file does not matter. It is a
  // notice and both maps stay in place.
  if (t && o && (t->width != o->width || t->height != o->height))
    MessageBox(nullptr, u"The alpha channel texture does not match original texture in deminsion.", u"Error",
               MB_OK | MB_ICONINFORMATION);
}

Texture* Loader3DS::loadMap(LPCWSTR name) {
  // A map is a file in the model's folder or below it: a name with a drive, a leading separator or
  // an up-level step is refused.
  if (!isContainedPath(name)) return nullptr;
  if (cache_) return cache_->get(textureFolder_.c_str(), name, true, false);
  return Texture::fromFile((textureFolder_ + name).c_str(), true, false);
}

void Loader3DS::replaceMap(Texture*& slot, Texture* texture) {
  // Without a cache the maps this load made belong to the model; one replaced is freed at once.
  if (!cache_ && slot && slot != texture) delete slot;
  slot = texture;
}

// Records why the model is refused and stops the walk; readModel does the clean-up and the
// message. An empty reason stands for the shared memory limit. The first reason wins, so later
// calls cannot replace it.
void Loader3DS::beyond(const std::u16string& why, bool damaged) {
  if (beyond_.empty() && !beyondMemory_) {
    beyond_ = why;
    beyondDamaged_ = damaged;
    beyondMemory_ = why.empty();
  }
  done_ = 1;
}

void Loader3DS::startMaterial() {
  if (++materials_ > kMaxModelMaterials)
    return beyond(
        orv::base::wstrPrintf(u"its materials number more than a model may have (%d at most)", kMaxModelMaterials),
        true);
  // Must come before material_ is overwritten, or an unnamed material would leak. A named one is
  // left alone, as the node holds it.
  dropUnnamedMaterial();
  material_ = new Material3D();
  materialNamed_ = false;
}

void Loader3DS::dropUnnamedMaterial() {
  if (!material_ || materialNamed_) return;
  // It never joined the node, so nothing else refers to it (or, without a cache, to its maps).
  if (!cache_) {
    delete material_->texture;
    delete material_->opacityMap;
    delete material_->environmentMap;
  }
  delete material_;
  material_ = nullptr;
}

// All typed reads go through here. On a short read the cursor jumps to the end, so later reads of
// one byte or more fail too, and done_ ends the walk. The pointer handed back points into data_
// and is valid while that buffer is unchanged.
bool Loader3DS::take(std::size_t n, const BYTE** at) {
  if (n > bytesLeft()) {
    pos_ = data_.size();
    done_ = 1;
    return false;
  }
  *at = data_.data() + pos_;
  pos_ += n;
  return true;
}

bool Loader3DS::readByte(BYTE& v) {
  const BYTE* p;
  if (!take(1, &p)) return false;
  v = p[0];
  return true;
}

bool Loader3DS::readU16(std::uint16_t& v) {
  const BYTE* p;
  if (!take(2, &p)) return false;
  // Values are stored low byte first, whatever the machine's own order: bytes 34 12 give 0x1234.
  v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool Loader3DS::readU32(std::uint32_t& v) {
  const BYTE* p;
  if (!take(4, &p)) return false;
  // Widened to unsigned before shifting, since a high byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return true;
}

bool Loader3DS::readFloat(float& v) {
  std::uint32_t bits;
  if (!readU32(bits)) return false;
  // Copies the bit pattern, as a pointer cast would break the aliasing rules. It relies on a
  // four-byte float in the file's format.
  std::memcpy(&v, &bits, 4);
  return true;
}

}  // namespace velodrift::engine
