// Textures: an image with the sizes and power-of-two exponents that the rasteriser needs, and the
// cache that shares textures by file name.
#pragma once

#include <cstdint>
#include <string>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/image.h"

namespace velodrift::engine {

// The most the pictures of one texture cache (a page's, through its canvas) may hold together, sized as
// the cache keeps them (power-of-two sides where asked for, turned copies counted): as many as the
// largest picture has (2048 x 2048 pixels, 16 MiB at 32 bits). The game's pages hold at most 213000 (a
// race).
inline constexpr long long kMaxCachePixels = static_cast<long long>(kMaxPictureSide) * kMaxPictureSide;

class Texture {
 public:
  // An image of that size filled with the colour: 32 bits and resized (scaled) to the nearest
  // powers of two when powerOfTwo, else at the screen's depth.
  static Texture* fromColor(int width, int height, std::uint32_t colour, bool powerOfTwo);
  // The picture of a file: with powerOfTwo it is made 32 bits deep and resized, padded with the
  // picture in the top-left corner (pad) or scaled to the nearest powers of two. A file that cannot
  // be loaded gives a texture whose image has no pixels and whose sizes are 0.
  static Texture* fromFile(LPCWSTR path, bool powerOfTwo, bool pad, const PictureCheck& check = {});
  // The pixels a picture of that size has as fromFile makes it with these flags.
  static long long madePixels(int width, int height, bool powerOfTwo, bool pad);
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
  Image* image = nullptr;      // owned
  long long cachedPixels = 0;  // what a texture cache that holds it counted it for
  std::u16string file;         // the path its picture was read from (a copy's too), as a refusal names it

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
  // would not fit the 260-character limit. A picture that would take the cache's pictures past
  // kMaxCachePixels is refused unread (makeRoom): its texture has no pixels.
  Texture* get(LPCWSTR folder, LPCWSTR file, bool powerOfTwo, bool pad);
  // A texture kept under a key of the caller's (a turned copy of a picture), or null.
  Texture* find(LPCWSTR key) const { return static_cast<Texture*>(table_.get(key)); }
  // Keeps the texture under the key, counted with the cache's pictures: false (and the texture stays
  // the caller's) when it would take them past kMaxCachePixels, with why.
  bool keep(LPCWSTR key, Texture* texture, std::u16string& why);
  // Whether a picture of that many pixels from that file has room beside the cache's pictures. When it
  // has not, one box says so (refuseFile, once a page) naming the picture that takes the room: the
  // held one of the most pixels when it has more than this one (what the user must change; the page
  // is then shown without this one), else this one.
  bool makeRoom(LPCWSTR path, long long pixels) const;
  // Removes the entry holding the texture and destroys it.
  void release(Texture* texture);
  // Destroys every texture and key and empties the table.
  void clear();
  int count() const { return table_.count(); }

 private:
  // Why a picture of that many pixels would take the cache past its bound, or empty.
  std::u16string room(long long pixels) const;
  // Destroys every texture and key copy without emptying the table.
  void freeAll();
  // Counts a texture kept, and forgets one let go, in the pixels and the largest held.
  void count(Texture* texture);
  void forget(const Texture* texture);

  Hashtable table_;  // key copies of the file names -> textures, both owned
  long long pixels_ = 0;
  const Texture* largest_ = nullptr;  // the texture of the most pixels held
};

}  // namespace velodrift::engine
