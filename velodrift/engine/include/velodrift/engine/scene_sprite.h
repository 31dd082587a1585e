// The sprite scene (scene kind 0): a list of sprites drawn in order by its SpriteRenderer through GDI,
// into the scene's render target or, without a background colour, straight into the window's back
// buffer. In the canvas's index-key mode each sprite's index label is drawn over it.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/scene.h"
#include "velodrift/engine/sprite.h"

namespace velodrift::engine {

class SceneSprite;

class SpriteRenderer : public Renderer {
 public:
  explicit SpriteRenderer(SceneSprite* scene) : scene_(scene) {}
  // Nothing before the canvas gave a target. The background, then every visible sprite in list
  // order with its label in index-key mode; then the target is presented at the scene's place
  // (nothing to present when the sprites went straight into the back buffer).
  void render() override;

 private:
  SceneSprite* scene_;
};

class SceneSprite : public Scene {
 public:
  // Its font is Arial of height 12 (the system font if it cannot be made), its labels yellow.
  SceneSprite(int x, int y, int width, int height, int backgroundColour, Texture* backgroundTexture);
  ~SceneSprite() override;

  void render() override { renderer->render(); }

  void setLabelColor(std::uint32_t colour) { labelColour = colour; }
  // The labels' font becomes Arial of that height (the system font if it cannot be made).
  void setFontSize(int fontHeight);
  // Names the sprite (at most 64 characters), gives it the label (at most 4 characters) when one is
  // given, and appends it; the scene owns it.
  void addSprite(LPCWSTR spriteName, Sprite* sprite, LPCWSTR label);
  Sprite* findSprite(LPCWSTR spriteName) const { return static_cast<Sprite*>(findNode(spriteName)); }
  // The visible sprite under the point (edges included), the last in the list winning; null when none.
  Sprite* spriteAt(int px, int py) const;

  HFONT font;
  std::uint32_t labelColour = 0xFFFF00;
  int labelOffsetX = 0;
  int labelOffsetY = 0;

 private:
  void makeFont(int fontHeight);
};

}  // namespace velodrift::engine
