// The track's pieces beside the race canvas: the roadside boards (check-point banners and
// advertisements), the minimap of the head-up display, and the rules of the track's layout that the
// race canvas applies when it builds the track (check points, board kinds and places, the grid, the
// panorama's horizon band).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {
class Group3D;
class Image;
class Texture;
}  // namespace velodrift::engine

namespace velodrift::game {
class GameCanvas;
class Vehicle;

// The default character set of a font asked for by its face name.
inline constexpr DWORD kDefaultCharset = 1;

// A roadside 3-D board of kind 0 (banner across the road), 1 (along the road side), 2 (vertical) or
// 3 (square).
class Billboard {
 public:
  enum Kind { kBanner = 0, kSideAlong = 1, kVertical = 2, kSquare = 3 };

  // Loads the kind's model from the folder at its size (a copy of the canvas's, which reads each model
  // once), raises it by 0.45 of its height onto the matrix, and gives its material "board" the own
  // texture or, without one, a plain one of the colour. False (after the loader's box) when the model
  // cannot be loaded or the models held have no room for it.
  bool load(int kind, LPCWSTR modelFolder, float size, GameCanvas* canvas, const velodrift::engine::Matrix4& matrix,
            std::uint32_t colour, velodrift::engine::Texture* ownTexture, velodrift::engine::Texture* opacityMap);
  // Frames the board's picture and writes the text in the middle.
  void paintText(LPCWSTR text, std::uint32_t textColour, int fontHeight, std::uint32_t frameColour, int frameWidth);

  int kind = kBanner;
  GameCanvas* canvas = nullptr;
  velodrift::engine::Group3D* node = nullptr;  // the caller adds it to a scene
  float height = 0.0f;
  velodrift::engine::Texture* texture = nullptr;  // the board's picture; a plain one is owned by the board's maker
};

// The minimap in the top-right corner of the race view: the track's outline, its start, and a dot per
// vehicle (red the player's, green the rivals').
class Minimap {
 public:
  // The square `rect` on the device context; the outline samples every tenth of the n centres.
  Minimap(HDC dc, const RECT& rect, int n, const velodrift::engine::Vector3* centres);
  ~Minimap();
  Minimap(const Minimap&) = delete;
  Minimap& operator=(const Minimap&) = delete;

  void addVehicle(Vehicle* vehicle);
  void draw();
  // World x, z to the square's pixels (centred on the world's origin).
  void toScreen(float x, float z, int* px, int* py) const;

  velodrift::engine::PtrVector vehicles;  // not owned
  HDC dc;
  int cx = 0;
  int cy = 0;
  HPEN greenPen;
  HPEN redPen;
  HPEN whitePen;
  HBRUSH nullBrush;
  int count = 0;
  float scale = 0.0f;
  std::vector<POINT> points;  // count + 1, the last the first again
};

// Segments of check points 0 to 4 of a track of n segments, and segment 1 (start and finish).
void checkpointSegments(int n, int out[6]);
// The board kind of a picture's width / height ratio, and the size the race gives it.
int billboardKind(float ratio);
float billboardSize(int kind, float roadHalfWidth);

// "scene.billboard": side (0 left, 1 right, -1 alternate), interval, repeat and the pictures.
struct BillboardSettings {
  int side = -1;
  int interval = 0;
  int repeat = 0;
  std::vector<std::u16string> contents;
};
// Null text, a period of 0 or less or no pictures: no settings (empty contents).
BillboardSettings parseBillboardSettings(LPCWSTR text);
// The segments (0 to n - 2) that get a board, each with the index of its picture.
struct BoardSlot {
  int segment;
  int content;
};
std::vector<BoardSlot> billboardSlots(int n, const BillboardSettings& settings);

// The grid segment of vehicle i (rivalCount is the player) among rivalCount rivals.
int gridSegment(int i, int rivalCount, int n, bool exercise);

// The panorama's ground and horizon: the bottom rows from ht - 5 on in the background colour, then
// a band of 10 rows blended toward the haze, strongest 5 rows above the bottom. Rows outside a short
// picture are left out.
void paintHorizon(velodrift::engine::Image* image, std::uint32_t background, std::uint32_t haze);

}  // namespace velodrift::game
