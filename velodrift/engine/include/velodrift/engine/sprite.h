// Sprites: the picture elements of menus and head-up displays. A sprite shows the texture of its
// state (normal, bright or dark) cut to its clip rectangle and stretched over its rectangle, masked
// when it has a mask; or a plain fill colour; then an optional frame and a word-wrapped text.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/scene_object.h"

namespace velodrift::engine {

class Texture;

class Sprite : public SceneObject {
 public:
  enum Alignment { kLeft = 0, kCentre = 1, kRight = 2 };

  // A width or height of -1 takes the size of the texture given later (setTextures).
  Sprite(int x, int y, int width, int height);
  ~Sprite() override;
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // Copies the text (into a new buffer when asked, or when it does not fit), then turns each
  // backslash-n into a line feed and carriage return and each "^c" into ": ", keeping its length.
  void setText(LPCWSTR newText, bool reallocate);
  LPCWSTR getText() const { return text; }
  // The face name of the text's font (a copy); null for "Arial".
  void setFont(LPCWSTR name);
  void setPosition(int newX, int newY);
  // The three state textures and the mask (none owned). The first of texture, bright and dark is the
  // reference: a negative width or height takes both from its picture, and the clip rectangle is the
  // one given when all four values are >= 0, else its whole picture. Without any of the three a box
  // says so; the sprite keeps its size, clips (0, 0, width, height) and shows its fill colour or
  // nothing.
  void setTextures(Texture* normal, Texture* brightTexture, Texture* darkTexture, Texture* maskTexture, int cx, int cy,
                   int cw, int ch);
  // A copy for a numbered page element: name, visibility, place, size, clip rectangle and textures;
  // no text, colours, font, GUI type or label.
  Sprite* clone() const;
  // Draws the sprite at x, y of the device context.
  void draw(HDC dc, int atX, int atY) const;

  int clipX = 0;
  int clipY = 0;
  int clipW = 0;
  int clipH = 0;
  Texture* texture = nullptr;
  Texture* bright = nullptr;
  Texture* dark = nullptr;
  Texture* mask = nullptr;
  std::int32_t fillColour = -1;   // 0xRRGGBB, -1 none
  std::int32_t frameColour = -1;  // 0xRRGGBB, -1 none
  int textCapacity = 5;           // characters the text buffer holds, its end included
  LPWSTR text;                    // owned
  LPWSTR fontName = nullptr;      // owned; null for "Arial"
  int fontSize = 0;               // 0: the context's font when no face is named, else 16
  int fontWeight = 400;
  std::uint32_t textColour = 0;  // 0xRRGGBB
  int textAlignment = kLeft;
  BYTE italic = 0;
  BYTE underline = 0;

 private:
  Texture* stateTexture() const;
  void drawText(HDC dc, int atX, int atY) const;
};

// 0xRRGGBB in the platform's 0x00BBGGRR form.
inline COLORREF toColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace velodrift::engine
