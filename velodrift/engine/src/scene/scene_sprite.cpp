/*
 * Draws a scene of sprites with GDI and finds the sprite under a point. Sprites are drawn in list
 * order, each followed by its index label when the scene's canvas has typing enabled, so later
 * ones cover earlier ones and the search runs backwards. The scene holds the label font, which the
 * renderer selects for each label and puts back afterwards.
 */
#include "velodrift/engine/scene_sprite.h"

#include "compat/base/wtext.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/render_target.h"

namespace velodrift::engine {

void SpriteRenderer::render() {
  if (!target) return;
  target->drawBackground();
  SceneSprite& s = *scene_;
  // A background colour of -1 means drawing straight into the back buffer. Positions then need the
  // scene's offset added, and no present follows. Otherwise sprites go into the target's own image
  // at scene coordinates, and present places it.
  const bool direct = s.bkgColor == -1;
  Image* into = direct ? target->backBuffer : target->image;
  if (into && into->dc) {
    const int dx = direct ? s.x : 0;
    const int dy = direct ? s.y : 0;
    const bool labels = s.canvas && s.canvas->typingEnabled;
    HDC dc = into->dc;
    for (int i = 0; i < s.nodeCount(); ++i) {
      // The cast is unchecked, so a sprite scene must hold nothing but sprites.
      auto* sprite = static_cast<Sprite*>(s.nodeAt(i));
      if (!sprite->visible) continue;
      const int atX = sprite->x + dx;
      const int atY = sprite->y + dy;
      sprite->draw(dc, atX, atY);
      if (!labels || !sprite->indexLabel[0]) continue;
      HGDIOBJ oldFont = SelectObject(dc, s.font);
      SetBkMode(dc, TRANSPARENT);
      const int n = static_cast<int>(orv::base::wstrLen(sprite->indexLabel));
      // A copy in colour 0, one pixel right and down, goes first as a shadow and the label colour
      // is drawn over it.
      SetTextColor(dc, toColorRef(0));
      TextOut(dc, atX + s.labelOffsetX + 1, atY + s.labelOffsetY + 1, sprite->indexLabel, n);
      SetTextColor(dc, toColorRef(s.labelColour));
      TextOut(dc, atX + s.labelOffsetX, atY + s.labelOffsetY, sprite->indexLabel, n);
      SelectObject(dc, oldFont);
    }
  }
  if (!direct) target->present(s.x, s.y, s.width, s.height);
}

SceneSprite::SceneSprite(int x_, int y_, int width_, int height_, int backgroundColour, Texture* backgroundTexture)
    : Scene(kSceneSprite, x_, y_, width_, height_, backgroundColour, backgroundTexture) {
  makeFont(12);
  renderer = new SpriteRenderer(this);
}

SceneSprite::~SceneSprite() { DeleteObject(font); }

// Falls back to the stock system font, which DeleteObject may be given without harm, so the
// destructor and setFontSize need not tell the two apart.
void SceneSprite::makeFont(int fontHeight) {
  font = CreateFont(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 32, u"Arial");
  if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void SceneSprite::setFontSize(int fontHeight) {
  DeleteObject(font);
  makeFont(fontHeight);
}

void SceneSprite::addSprite(LPCWSTR spriteName, Sprite* sprite, LPCWSTR label) {
  if (label) sprite->setIndexLabel(label);
  addNode(spriteName, sprite);
}

// Takes scene coordinates and returns the topmost visible hit, or null. The search starts at the
// sprite drawn last.
Sprite* SceneSprite::spriteAt(int px, int py) const {
  for (int i = nodeCount() - 1; i >= 0; --i) {
    auto* s = static_cast<Sprite*>(nodeAt(i));
    if (s->visible && px >= s->x && px <= s->x + s->width && py >= s->y && py <= s->y + s->height) return s;
  }
  return nullptr;
}

}  // namespace velodrift::engine
