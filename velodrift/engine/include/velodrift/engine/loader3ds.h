// The 3DS model loader: reads a model file's chunks into a new Group3D (one mesh per triangle object,
// one material per material with its colours, percentages, flags and maps), converts it from the
// file's right-handed, z-up space into the engine's, then centres it and scales it to a radius.
//
// The file is walked flat: a chunk that is understood has its own data read, and its nested chunks
// are then met as the next chunks; every other chunk is skipped by its length. Counts are checked
// against the bytes that remain, so a file cut short gives the model read so far; faces that name a
// vertex the mesh lacks are dropped, and map names that would leave the model's folder are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"

namespace velodrift::engine {

// The most a model file may be, so that a model keeps to a bound of memory and time: its bytes, and the
// meshes, materials and maps it makes. The game's models are at most 58 kB with 9 meshes and 3
// materials. The models held at once keep to kMaxModelMemory as well (mesh.h). A model beyond a bound is
// not made: refuseFile says why.
inline constexpr long long kMaxModelFileBytes = 4LL << 20;
inline constexpr int kMaxModelMeshes = 256;
inline constexpr int kMaxModelMaterials = 256;
inline constexpr int kMaxModelMaps = 256;

class Group3D;
class Material3D;
class Mesh;
class Texture;
class TextureCache;

class Loader3DS {
 public:
  Loader3DS() = default;
  ~Loader3DS() = default;
  Loader3DS(const Loader3DS&) = delete;
  Loader3DS& operator=(const Loader3DS&) = delete;

  // Reads folder + path (a path "sub\m.3ds" reads m.3ds from the subfolder, whose textures are then
  // looked for there too), taking textures from the cache when one is given (else made anew; the
  // caller frees them). The caller owns the node. Null after an error box: the file cannot be
  // opened, it does not start with a 3DS main chunk, or it is beyond a bound above.
  Group3D* load(LPCWSTR folder, LPCWSTR path, float radius, TextureCache* cache);

 private:
  Group3D* readModel(float radius);
  void readChunk();
  bool readChunkHeader();
  void skipChunk();
  void readVertices();
  void readFaces();
  void readFaceMaterial();
  void readTexCoords();
  bool readColor(std::uint32_t& colour);
  bool readPercent(float& percent);
  // The next zero-ended code-page string, converted; false when the data ends first.
  bool readString();
  bool readMapName();
  void readMap(int which);

  bool readByte(BYTE& v);
  bool readU16(std::uint16_t& v);
  bool readU32(std::uint32_t& v);
  bool readFloat(float& v);
  // Consumes n bytes when that many remain; otherwise ends the walk.
  bool take(std::size_t n, const BYTE** at);
  std::size_t bytesLeft() const { return data_.size() - pos_; }

  // A new material becomes the current one; one that never got a name is dropped.
  void startMaterial();
  void dropUnnamedMaterial();
  Texture* loadMap(LPCWSTR name);
  void replaceMap(Texture*& slot, Texture* texture);

  // Ends the walk: the model is beyond a bound (said once the walk has ended).
  void beyond(const std::u16string& why, bool damaged);

  std::uint16_t chunkId_ = 0;
  std::uint32_t chunkLength_ = 0;
  BYTE done_ = 0;
  WCHAR objectName_[65] = {};
  std::u16string textureFolder_;
  std::u16string modelPath_;
  std::u16string fullPath_;  // the file read, as its boxes name it
  Group3D* node_ = nullptr;
  Mesh* mesh_ = nullptr;
  Material3D* material_ = nullptr;
  bool materialNamed_ = false;
  TextureCache* cache_ = nullptr;
  std::vector<BYTE> data_;  // the whole file
  std::size_t pos_ = 0;
  int materials_ = 0;
  int maps_ = 0;
  std::u16string beyond_;  // why the model is beyond a bound; empty while it is not
  bool beyondDamaged_ = false;
  bool beyondMemory_ = false;  // beyond the memory of the models held (refuseForModelMemory says so)
  std::u16string path_;        // the model file, as said
  char string_[260] = {};
  WCHAR wideString_[260] = {};
};

}  // namespace velodrift::engine
