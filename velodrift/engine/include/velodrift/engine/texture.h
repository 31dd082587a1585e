// Textures: an image with the sizes and power-of-two exponents that the rasteriser needs, and the
// cache that shares textures by file name.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/image.h"

namespace velodrift::engine {

class Texture {
 public:
  // An image of that size filled with the colour: 32 bits and resized (scaled) to the nearest
  // powers of two when powerOfTwo, else at the screen's depth.
  static Texture* fromColor(int width, int height, std::uint32_t colour, bool powerOfTwo);
  // The picture of a file: with powerOfTwo it is made 32 bits deep and resized, padded with the
  // picture in the top-left corner (pad) or scaled to the nearest powers of two. A file that cannot
  // be loaded gives a texture whose image has no pixels and whose sizes are 0.
  static Texture* fromFile(LPCWSTR path, bool powerOfTwo, bool pad);
  ~Texture();
  Texture(const Texture&) = delete;
  // A new texture holding a copy of this one's picture, sizes and exponents (to be turned without
  // changing a picture that others share).
  Texture* copy() const;
  Texture& operator=(const Texture&) = delete;

  // Replaces the image by one of that size holding the old picture (Image::copyFrom). The recorded
  // sizes are left to the caller.
  void resize(int newWidth, int newHeight, bool unscaled);
  // Replace the image by a mirrored, flipped or quarter-turned copy (sides swapped when transposing).
  void mirror(bool transpose);
  void flip(bool transpose);
  void rotateQuarter(bool clockwise);

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t widthLog2 = 0;  // exponents, meaningful only after power-of-two sizing
  std::int32_t heightLog2 = 0;
  std::int32_t sourceWidth = 0;  // as loaded or made, before any resizing
  std::int32_t sourceHeight = 0;
  Image* image = nullptr;  // owned

 private:
  Texture() = default;
  void replaceImage(bool mirrorRows, bool transpose);
};

class TextureCache {
 public:
  TextureCache() : table_(Hashtable::kStringKeys) {}
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The texture of the file name; made from folder + "\" + file the first time a name is asked
  // for, and afterwards returned for that name whatever the folder and flags. Null when the path
  // would not fit the 260-character limit.
  Texture* get(LPCWSTR folder, LPCWSTR file, bool powerOfTwo, bool pad);
  // Removes the entry holding the texture and destroys it.
  void release(Texture* texture);
  // Destroys every texture and key and empties the table.
  void clear();
  int count() const { return table_.count(); }

 private:
  // Destroys every texture and key copy without emptying the table.
  void freeAll();
  Hashtable table_;  // key copies of the file names -> textures, both owned
};

}  // namespace velodrift::engine
