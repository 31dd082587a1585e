/*
 * Builds textures from a colour or a picture file, optionally brought to power-of-two sides, and
 * caches them by file name under a bound on the page's total pixels. A texture owns its image, and
 * each change of size or orientation makes a new image and deletes the old one. The cache works
 * out a picture's final pixel count before it is decoded, refuses it with a message if the total
 * would pass the bound, and otherwise adds it to a running sum. That sum and the pointer to the
 * largest texture must follow each insertion and removal.
 */
#include "velodrift/engine/texture.h"

#include <vector>

#include "compat/base/wtext.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"

namespace velodrift::engine {

namespace {

constexpr std::size_t kMaxPath = 260;

// Power-of-two sizes from their exponents; a picture without pixels keeps no size.
int sideOf(int exponent) { return exponent >= 0 ? (1 << exponent) : 0; }

}  // namespace

Texture* Texture::fromColor(int w, int h, std::uint32_t colour, bool powerOfTwo) {
  auto* t = new Texture();
  t->image = new Image(w, h, !powerOfTwo);
  t->image->fill(colour);
  // The source size stays as asked for, while width and height are read from the image at the end,
  // after a possible resize.
  t->sourceWidth = w;
  t->sourceHeight = h;
  if (powerOfTwo) {
    t->widthLog2 = nearestPowerOfTwoExponent(w);
    t->heightLog2 = nearestPowerOfTwoExponent(h);
    int pw = sideOf(t->widthLog2), ph = sideOf(t->heightLog2);
    if ((pw != w || ph != h) && pw > 0 && ph > 0) t->resize(pw, ph, false);
  }
  t->width = t->image->width;
  t->height = t->image->height;
  return t;
}

// Must choose its exponents just as fromFile does, since the cache decides on this number before
// the picture exists. Exponents 9 and 8, for example, give 512 by 256, so 131072 pixels. The
// product is taken in long long, as two large sides would overflow an int.
long long Texture::madePixels(int w, int h, bool powerOfTwo, bool pad) {
  if (w <= 0 || h <= 0) return 0;
  if (!powerOfTwo) return static_cast<long long>(w) * h;
  const int we = pad ? ceilPowerOfTwoExponent(w) : nearestPowerOfTwoExponent(w);
  const int he = pad ? ceilPowerOfTwoExponent(h) : nearestPowerOfTwoExponent(h);
  return static_cast<long long>(sideOf(we)) * sideOf(he);
}

// Returns a texture even when the picture gave no pixels; the power-of-two step is then skipped.
Texture* Texture::fromFile(LPCWSTR path, bool powerOfTwo, bool pad, const PictureCheck& check) {
  auto* t = new Texture();
  t->image = new Image(path, !powerOfTwo, check);
  t->sourceWidth = t->image->width;
  t->sourceHeight = t->image->height;
  if (powerOfTwo && t->image->hasPixels()) {
    if (pad) {
      t->widthLog2 = ceilPowerOfTwoExponent(t->sourceWidth);
      t->heightLog2 = ceilPowerOfTwoExponent(t->sourceHeight);
    } else {
      t->widthLog2 = nearestPowerOfTwoExponent(t->sourceWidth);
      t->heightLog2 = nearestPowerOfTwoExponent(t->sourceHeight);
    }
    int pw = sideOf(t->widthLog2), ph = sideOf(t->heightLog2);
    // With pad the picture keeps its own pixels and the rest of the larger image is filled with 0;
    // without it the picture is scaled to the new sides.
    if (pw != t->sourceWidth || ph != t->sourceHeight) t->resize(pw, ph, pad);
  }
  t->width = t->image->width;
  t->height = t->image->height;
  return t;
}

Texture::~Texture() { delete image; }

// The copy gets an image of its own, because each texture deletes its image. It belongs to the
// caller, and its cached pixel count is not carried over, as it is in no cache yet. The image must
// not be null.
Texture* Texture::copy() const {
  auto* t = new Texture();
  t->width = width;
  t->height = height;
  t->widthLog2 = widthLog2;
  t->heightLog2 = heightLog2;
  t->sourceWidth = sourceWidth;
  t->sourceHeight = sourceHeight;
  t->file = file;
  t->image = new Image(image->width, image->height, image->useScreenDepth != 0);
  t->image->copyFrom(*image, true);
  return t;
}

// The old image is the source of the copy, so it is deleted only afterwards. The texture's width
// and height are left to the caller, which reads them from the new image.
void Texture::resize(int newWidth, int newHeight, bool unscaled) {
  auto* fresh = new Image(newWidth, newHeight, image->useScreenDepth != 0);
  if (unscaled) fresh->fill(0);  // the part the picture does not cover
  fresh->copyFrom(*image, unscaled);
  delete image;
  image = fresh;
}

void Texture::replaceImage(bool mirrorRows, bool transpose) {
  // Transposing swaps the sides: a 64 by 32 image becomes 32 by 64.
  int w = transpose ? image->height : image->width;
  int h = transpose ? image->width : image->height;
  auto* fresh = new Image(w, h, image->useScreenDepth != 0);
  fresh->copyTransformed(*image, mirrorRows, transpose);
  delete image;
  image = fresh;
}

void Texture::mirror(bool transpose) { replaceImage(true, transpose); }
void Texture::flip(bool transpose) { replaceImage(false, transpose); }
void Texture::rotateQuarter(bool clockwise) { replaceImage(clockwise, true); }

TextureCache::~TextureCache() { freeAll(); }

// The cache keeps ownership of the result. A name already held is returned as it is, whatever
// folder, powerOfTwo or pad this call passes. Null comes back for a null file or a path that is
// too long.
Texture* TextureCache::get(LPCWSTR folder, LPCWSTR file, bool powerOfTwo, bool pad) {
  if (!file) return nullptr;
  if (auto* cached = static_cast<Texture*>(table_.get(file))) return cached;
  // Shared by all calls and overwritten by each one that gets past the cache lookup.
  static WCHAR path[kMaxPath];
  std::size_t folderLength = folder ? orv::base::wstrLen(folder) : 0;
  bool separator = folderLength == 0 || folder[folderLength - 1] != u'\\';
  // A path that would not fit is not cut short into the name of some other file.
  if (folderLength + (separator ? 1 : 0) + orv::base::wstrLen(file) >= kMaxPath) return nullptr;
  orv::base::wstrCopy(path, kMaxPath, folder ? folder : u"");
  if (separator) orv::base::wstrCat(path, kMaxPath, u"\\");
  orv::base::wstrCat(path, kMaxPath, file);
  // Its size is asked before its pixels are decoded: one that would take the cache past its bound is
  // never made.
  Texture* texture = Texture::fromFile(path, powerOfTwo, pad, [&](int w, int h) {
    const long long more = Texture::madePixels(w, h, powerOfTwo, pad);
    // An empty string lets the decoding go on; any other text is the reason for refusal. makeRoom
    // has by then shown the message to the user.
    return makeRoom(path, more) ? std::u16string() : room(more);
  });
  // Taken from the image really made and stored in the texture, so that forget() later subtracts
  // exactly what count() adds here.
  texture->cachedPixels = texture->image ? static_cast<long long>(texture->image->width) * texture->image->height : 0;
  texture->file = path;
  count(texture);
  table_.put(newString(file), texture);
  return texture;
}

std::u16string TextureCache::room(long long more) const {
  // A total exactly at the bound still fits.
  if (pixels_ + more <= kMaxCachePixels) return u"";
  return orv::base::wstrPrintf(
      u"with its %lld pixels the pictures of the page would hold more than the game shows on "
      u"one page (%lld pixels at most)",
      more, kMaxCachePixels);
}

// Nothing is evicted to make room; on refusal it only reports. The message names the largest held
// texture if that is bigger than the new picture and came from a file, otherwise the new picture.
bool TextureCache::makeRoom(LPCWSTR path, long long more) const {
  const std::u16string why = room(more);
  if (why.empty()) return true;
  const bool held = largest_ && largest_->cachedPixels > more && !largest_->file.empty();
  std::u16string shown = held ? largest_->file : std::u16string(path ? path : u"");
  shown.push_back(0);
  normalizePath(shown.data());
  if (held)
    refuseFile(shown.c_str(),
               orv::base::wstrPrintf(u"its %lld pixels leave too little room for the other pictures of its page "
                                     u"(%lld pixels at most together)",
                                     largest_->cachedPixels, kMaxCachePixels),
               false);
  else refuseFile(shown.c_str(), why, false);
  return false;
}

void TextureCache::count(Texture* texture) {
  pixels_ += texture->cachedPixels;
  if (!largest_ || texture->cachedPixels > largest_->cachedPixels) largest_ = texture;
}

void TextureCache::forget(const Texture* texture) {
  pixels_ -= texture->cachedPixels;
  // Only losing the largest one calls for a search through the rest; with none left, largest_
  // stays null.
  if (texture != largest_) return;
  largest_ = nullptr;
  const PtrVector& keys = table_.keys();
  for (int i = 0; i < keys.count(); ++i) {
    auto* held = static_cast<const Texture*>(table_.get(keys.at(i)));
    if (held != texture && (!largest_ || held->cachedPixels > largest_->cachedPixels)) largest_ = held;
  }
}

// On true the cache owns the texture and will delete it; on false it remains the caller's. A full
// cache fills in why, but a null argument or a key already in use returns false with why empty.
bool TextureCache::keep(LPCWSTR key, Texture* texture, std::u16string& why) {
  const long long more =
      texture && texture->image ? static_cast<long long>(texture->image->width) * texture->image->height : 0;
  why = room(more);
  if (!why.empty() || !key || !texture) return false;
  if (table_.get(key)) return false;
  texture->cachedPixels = more;
  count(texture);
  table_.put(newString(key), texture);
  return true;
}

// A texture not in this cache is left alone. The key is freed only after its entry is removed, and
// the loop ends there because the key list has changed.
void TextureCache::release(Texture* texture) {
  const PtrVector& keys = table_.keys();
  for (int i = 0; i < keys.count(); ++i) {
    auto* key = static_cast<LPWSTR>(keys.at(i));
    if (table_.get(key) != texture) continue;
    forget(texture);
    table_.remove(key);
    freeString(key);
    delete texture;
    return;
  }
}

// Leaves the table's entries pointing at freed memory, so the table must be emptied or destroyed
// straight after.
void TextureCache::freeAll() {
  // Look every value up before any key is freed: a lookup compares against other keys.
  const PtrVector& keys = table_.keys();
  std::vector<Texture*> textures;
  for (int i = 0; i < keys.count(); ++i) textures.push_back(static_cast<Texture*>(table_.get(keys.at(i))));
  for (Texture* t : textures) delete t;
  for (int i = 0; i < keys.count(); ++i) freeString(static_cast<LPWSTR>(keys.at(i)));
}

void TextureCache::clear() {
  freeAll();
  table_.clear();
  pixels_ = 0;
  largest_ = nullptr;
}

}  // namespace velodrift::engine
