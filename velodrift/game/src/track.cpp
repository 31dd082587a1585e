// Roadside boards, the minimap, and the layout rules of a track: check points, board kinds and places,
// the starting grid and the panorama's horizon band.
#include "velodrift/game/track.h"

#include <algorithm>
#include <cmath>

#include "compat/base/wtext.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/vehicle.h"

using namespace velodrift::engine;

namespace velodrift::game {

// --- Billboard ---

bool Billboard::load(int boardKind, LPCWSTR modelFolder, float size, GameCanvas* owner, const Matrix4& matrix,
                     std::uint32_t colour, Texture* ownTexture, Texture* opacityMap) {
  static constexpr LPCWSTR kModels[4] = {u"bb_banner.3ds", u"bb_sidealong.3ds", u"bb_vertical.3ds", u"bb_square.3ds"};
  static constexpr int kPlainSizes[4][2] = {{128, 16}, {64, 16}, {32, 64}, {32, 32}};
  // An unknown kind becomes a square board, which also keeps the index into both tables in range.
  kind = boardKind < kBanner || boardKind > kSquare ? kSquare : boardKind;
  canvas = owner;
  const float scale = kind == kVertical ? size : 2.0f * size;
  // With an owner the model comes as a copy from the canvas's store; without one the file is read
  // anew and no texture store is passed.
  node = owner ? owner->boardModel(modelFolder, kModels[kind], scale)
               : Loader3DS().load(modelFolder, kModels[kind], scale, nullptr);
  if (!node) return false;
  node->setFlat(true);
  Vector3 lo, hi;
  // Measured before the board's transform is set, so the height is that of the model itself.
  node->getBounds(lo, hi, nullptr, nullptr);
  height = hi.y - lo.y;
  Matrix4 placed;
  placed.copy(matrix);
  Vector3 at;
  placed.getTranslation(at);
  // Lifts the board by a little under half its height: a model 4 high goes up by 1.8. The caller's
  // matrix is left alone, since placed is a copy.
  at.y += 0.45f * height;
  placed.setTranslation(at);
  node->setTransform(placed);
  texture = ownTexture;
  if (!texture) {
    // A board without a texture of its own gets a plain one, sized for its kind and entered in the
    // owner's plainBoards.
    texture = Texture::fromColor(kPlainSizes[kind][0], kPlainSizes[kind][1], colour, true);
    if (owner) owner->plainBoards.push_back(texture);
  }
  // A model without a material of this name still loads, but keeps its own look.
  if (Material3D* board = node->findMaterial(u"board")) {
    board->texture = texture;
    board->opacityMap = opacityMap;
  }
  return true;
}

// Paints into the pixels of the board's texture, so other boards that share the texture show the
// text too.
void Billboard::paintText(LPCWSTR text, std::uint32_t textColour, int fontHeight, std::uint32_t frameColour,
                          int frameWidth) {
  if (!texture || !texture->image || !texture->image->hasPixels() || !text) return;
  Image* image = texture->image;
  HDC dc = image->dc;
  SetBkMode(dc, TRANSPARENT);
  HFONT font = CreateFont(fontHeight, 0, 0, 0, 4000, FALSE, FALSE, FALSE, kDefaultCharset, 0, 0, 0, 0x20, u"Arial");
  HGDIOBJ oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  HPEN pen = CreatePen(PS_SOLID, frameWidth, toColorRef(frameColour));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // A pen draws centred on its line, so the frame is moved in by half its width to stay within the
  // picture. The null brush leaves the inside as it was.
  const int p = frameWidth / 2;
  Rectangle(dc, p, p, image->width - p - 1, image->height - p - 1);
  const int length = static_cast<int>(orv::base::wstrLen(text));
  SetTextColor(dc, toColorRef(textColour));
  // Centres by taking each character as half the font height wide: 5 characters at height 12 count
  // as 30 pixels and start at 49 on a board 128 wide.
  TextOut(dc, (image->width - fontHeight * length / 2) / 2, (image->height - fontHeight) / 2, text, length);
  // The old objects go back first, because GDI does not delete a font or pen properly while it is
  // selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  if (font) DeleteObject(font);
  DeleteObject(pen);
}

Group3D* GameCanvas::boardModel(LPCWSTR folder, LPCWSTR file, float scale) {
  // The key is the file and the scale but not the folder, so the boards of one canvas must share a
  // model folder. A failed load stays in the map as null and is not tried again.
  auto [at, added] = boardModels_.try_emplace({std::u16string(file), scale}, nullptr);
  if (added) at->second = Loader3DS().load(folder, file, scale, getTextures());
  if (!at->second) return nullptr;
  // Meshes and materials are copied so that Billboard::load can give one board its texture without
  // changing the others.
  Group3D* copy = at->second->cloneWithinBound(Group3D::kCopyMeshes | Group3D::kCopyMaterials);
  if (!copy) refuseForModelMemory((std::u16string(folder) + u"\\" + file).c_str(), 0, u"with another board");
  return copy;
}

// --- Minimap ---

Minimap::Minimap(HDC context, const RECT& rect, int n, const Vector3* centres)
    : vehicles(),
      dc(context),
      greenPen(CreatePen(PS_SOLID, 1, RGB(0, 160, 0))),
      redPen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0))),
      whitePen(CreatePen(PS_SOLID, 1, RGB(255, 255, 255))),
      nullBrush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))) {
  cx = (rect.left + rect.right) / 2;
  cy = (rect.top + rect.bottom) / 2;
  if (dc) SelectObject(dc, nullBrush);
  // Every tenth centre is enough for the outline. A track of fewer than ten segments has none,
  // only a point in the middle.
  count = n / 10;
  if (count <= 0 || !centres) {
    count = 0;
    points.assign(1, POINT{cx, cy});
    return;
  }
  float minX = centres[0].x, maxX = minX, minZ = centres[0].z, maxZ = minZ;
  for (int i = 0; i < count; ++i) {
    const Vector3& c = centres[10 * i];
    minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    minZ = std::min(minZ, c.z), maxZ = std::max(maxZ, c.z);
  }
  // One scale from the larger extent keeps the track's proportions. In a square 60 high, an extent
  // of 240 gives 60 * 0.8 / 240 = 0.2 pixels per unit; an extent of 0 gives scale 0 and no
  // division.
  const float extent = std::max(maxX - minX, maxZ - minZ);
  scale = extent > 0.0f ? static_cast<float>(rect.bottom - rect.top) * 0.8f / extent : 0.0f;
  points.resize(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    const Vector3& c = centres[10 * i];
    int px = 0, py = 0;
    toScreen(c.x, c.z, &px, &py);
    points[static_cast<size_t>(i)] = POINT{px, py};
  }
  // Repeating the first point closes the line; draw passes count + 1 points for this reason.
  points[static_cast<size_t>(count)] = points[0];
}

// The brush is a stock object, so only the pens are deleted.
Minimap::~Minimap() {
  DeleteObject(greenPen);
  DeleteObject(redPen);
  DeleteObject(whitePen);
}

void Minimap::addVehicle(Vehicle* vehicle) { vehicles.add(vehicle); }

// The world's origin falls on the middle of the map and z grows upwards: at scale 0.2, x = 100 and
// z = 50 land 20 pixels right of it and 10 above.
void Minimap::toScreen(float x, float z, int* px, int* py) const {
  *px = static_cast<int>(scale * x) + cx;
  *py = cy - static_cast<int>(scale * z);
}

void Minimap::draw() {
  if (!dc) return;
  HGDIOBJ oldPen = SelectObject(dc, whitePen);
  HGDIOBJ oldBrush = SelectObject(dc, nullBrush);
  if (count > 0) {
    Polyline(dc, points.data(), count + 1);
    Rectangle(dc, points[0].x - 2, points[0].y - 2, points[0].x + 2, points[0].y + 2);
  }
  // Runs backwards, so the vehicle added first is drawn last and lies on top.
  for (int i = vehicles.count() - 1; i >= 0; --i) {
    auto* v = static_cast<Vehicle*>(vehicles.at(i));
    SelectObject(dc, v->isPlayer ? redPen : greenPen);
    int px = 0, py = 0;
    toScreen(v->body.position.x, v->body.position.z, &px, &py);
    Rectangle(dc, px - 2, py - 2, px + 2, py + 2);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

// --- Layout rules ---

void checkpointSegments(int n, int out[6]) {
  // For 100 segments these are 15, 35, 55, 75 and 95. Below 25 segments the first would be
  // negative and match no segment.
  for (int i = 0; i < 5; ++i) out[i] = (n * (i + 1)) / 5 - 5;
  out[5] = 1;
}

// Each shape allows a deviation of just under 0.1: 8.05 is still a banner, while 4 fits none and
// becomes a square.
int billboardKind(float ratio) {
  if (std::fabs(ratio - 8.0f) < 0.1f) return Billboard::kBanner;
  if (std::fabs(ratio - 2.5f) < 0.1f) return Billboard::kSideAlong;
  if (std::fabs(ratio - 0.5f) < 0.1f) return Billboard::kVertical;
  return Billboard::kSquare;
}

// Only the banner follows the road: a half width of 10 gives 6.5, which Billboard::load doubles to
// a scale of 13.
float billboardSize(int kind, float roadHalfWidth) {
  switch (kind) {
    case Billboard::kBanner: return roadHalfWidth * 0.65f;
    case Billboard::kSideAlong: return 4.0f;
    case Billboard::kVertical: return 5.0f;
    default: return 2.0f;
  }
}

BillboardSettings parseBillboardSettings(LPCWSTR text) {
  BillboardSettings settings;
  if (!text) return settings;
  Hashtable* attributes = parseAttributes(text, u',', u':');
  LPCWSTR side = getAttribute(attributes, u"side");
  // 0 is left and 1 is right; a missing or other word gives -1.
  settings.side =
      side && orv::base::wstrCmp(side, u"left") == 0 ? 0 : (side && orv::base::wstrCmp(side, u"right") == 0 ? 1 : -1);
  LPCWSTR interval = getAttribute(attributes, u"interval");
  LPCWSTR repeat = getAttribute(attributes, u"repeat");
  settings.interval = interval ? parseInt(interval) : 0;
  settings.repeat = repeat ? parseInt(repeat) : 0;
  if (LPCWSTR contents = getAttribute(attributes, u"contents")) {
    // Works on a copy because trimming and splitting change the text in place. "(a; b;)" yields
    // "a" and "b"; empty names are dropped.
    LPWSTR list = newString(contents);
    trimChars(list, u" \t()");
    LPWSTR* names = nullptr;
    const int n = splitString(list, u";", 0, &names);
    for (int i = 0; i < n; ++i) {
      trimChars(names[i], u" ");
      if (names[i][0]) settings.contents.push_back(names[i]);
    }
    freeStrings(names, n);
    freeString(list);
  }
  freeAttributes(attributes);
  // Boards need a period (counted in 64 bits: a track's numbers may be the largest there are).
  if (static_cast<long long>(settings.interval) + settings.repeat <= 0) settings.contents.clear();
  return settings;
}

// Every period starts with repeat segments that carry a board, followed by interval empty ones.
// With n = 12, repeat 2, interval 3 and two contents, boards stand at 0 and 1 with content 0, 5
// and 6 with content 1, and 10 with content 0. The last segment, n - 1, gets none.
std::vector<BoardSlot> billboardSlots(int n, const BillboardSettings& settings) {
  std::vector<BoardSlot> slots;
  const long long period = static_cast<long long>(settings.interval) + settings.repeat;
  const int contents = static_cast<int>(settings.contents.size());
  if (period <= 0 || contents == 0) return slots;
  int c = 0;
  for (int s = 0; s <= n - 2; ++s) {
    if (s % period < settings.repeat) slots.push_back(BoardSlot{s, c});
    // The content changes at the end of a period, so boards in one run show the same one.
    if (s % period == period - 1) c = (c + 1) % contents;
  }
  return slots;
}

int gridSegment(int i, int rivalCount, int n, bool exercise) {
  const int spacing = exercise ? 3 : 6;
  const int half = rivalCount / 2;
  // The last index takes the middle slot and the others close up around it: with 4 rivals, bikes 0
  // to 3 get slots 0, 1, 3 and 4, and bike 4 gets slot 2.
  const int slot = i == rivalCount ? half : (i < half ? i : i + 1);
  if (n <= 0) return 0;
  // Slots run backwards from segment 1: on 100 segments with spacing 6 they are 1, 95, 89 and so
  // on. The second remainder keeps the result in range when the grid is longer than the track.
  return (((n - slot * spacing + 1) % n) + n) % n;
}

void paintHorizon(Image* image, std::uint32_t background, std::uint32_t haze) {
  if (!image || !image->hasPixels()) return;
  const int w = image->width, ht = image->height;
  // The background goes in first, because the haze below is blended with the pixels it finds
  // there.
  for (int y = std::max(0, ht - 5); y < ht; ++y)
    for (int x = 0; x < w; ++x) image->setPixel(x, y, background);
  for (int k = 0; k < 10; ++k) {
    const int y = ht - 10 + k;
    if (y < 0) continue;
    // The weight rises from 5 in steps of 50 to 255 at k = 5, the topmost background row, and
    // falls to 55 in the last row, so the band has no hard edge above.
    const int weight = 255 - std::abs(10 - k - 5) * 50;
    for (int x = 0; x < w; ++x) image->setPixel(x, y, blendColor(haze, image->pixelAt(x, y), weight));
  }
}

}  // namespace velodrift::game
