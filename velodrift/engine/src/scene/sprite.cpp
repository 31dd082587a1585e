/*
 * Draws a rectangular element with GDI: a picture chosen by state or a plain fill, then an
 * optional frame, then text. Setters prepare what draw reads, including the part of the picture to
 * show and text with its escapes already replaced. The sprite owns its text buffer and font name,
 * while textures are borrowed and may be shared between clones.
 */
#include "velodrift/engine/sprite.h"

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

Sprite::Sprite(int x_, int y_, int width_, int height_) : text(new WCHAR[5]) {
  elementKind = kSprite;
  x = x_;
  y = y_;
  width = width_;
  height = height_;
  clipW = width_;
  clipH = height_;
  // The buffer exists and is terminated from the start, since draw reads its first character
  // without a null check.
  text[0] = 0;
}

Sprite::~Sprite() {
  delete[] text;
  freeString(fontName);
}

void Sprite::setText(LPCWSTR newText, bool reallocate) {
  if (!newText) newText = u"";
  const int length = static_cast<int>(orv::base::wstrLen(newText));
  // The extra place is for the terminator. A buffer that is large enough is kept unless the caller
  // asks for a new one.
  if (reallocate || length + 1 > textCapacity) {
    delete[] text;
    textCapacity = length + 1;
    text = new WCHAR[textCapacity];
  }
  orv::base::wstrCopy(text, static_cast<size_t>(textCapacity), newText);
  // Each two-character escape is replaced by two characters, so the length stays the same and no
  // text has to move. The extra step past a replaced pair keeps its second character from being
  // read as the start of another.
  for (int i = 0; i + 1 < length; ++i) {
    if (text[i] == u'\\' && text[i + 1] == u'n') {
      text[i] = u'\n';
      text[i + 1] = u'\r';
    } else if (text[i] == u'^' && text[i + 1] == u'c') {
      text[i] = u':';
      text[i + 1] = u' ';
    } else {
      continue;
    }
    ++i;
  }
}

void Sprite::setFont(LPCWSTR name) {
  freeString(fontName);
  fontName = newString(name);
}

void Sprite::setPosition(int newX, int newY) {
  x = newX;
  y = newY;
}

void Sprite::setTextures(Texture* normal, Texture* brightTexture, Texture* darkTexture, Texture* maskTexture, int cx,
                         int cy, int cw, int ch) {
  texture = normal;
  bright = brightTexture;
  dark = darkTexture;
  mask = maskTexture;
  // The first texture present, in the order normal, bright, dark, supplies any missing sizes.
  const Texture* reference = texture ? texture : (bright ? bright : dark);
  if (!reference) {
    MessageBox(nullptr, u"At leat one of Texture, BrightTexture, DarkTexture need to be assigned.", u"Error",
               MB_OK | MB_ICONSTOP);
    clipX = 0;
    clipY = 0;
    clipW = width;
    clipH = height;
    return;
  }
  // One negative dimension is enough to take both from the picture.
  if (width < 0 || height < 0) {
    width = reference->image->width;
    height = reference->image->height;
  }
  // All four values must be zero or more to be used. A single -1 selects the whole picture.
  if (cx >= 0 && cy >= 0 && cw >= 0 && ch >= 0) {
    clipX = cx;
    clipY = cy;
    clipW = cw;
    clipH = ch;
  } else {
    clipX = 0;
    clipY = 0;
    clipW = reference->image->width;
    clipH = reference->image->height;
  }
}

// The textures are shared with the original. Text, font and index label are not carried over.
Sprite* Sprite::clone() const {
  auto* c = new Sprite(0, 0, -1, -1);
  c->isClone = 1;
  c->setName(name);
  c->visible = visible;
  c->x = x;
  c->y = y;
  c->width = width;
  c->height = height;
  c->clipX = clipX;
  c->clipY = clipY;
  c->clipW = clipW;
  c->clipH = clipH;
  c->texture = texture;
  c->bright = bright;
  c->dark = dark;
  c->mask = mask;
  return c;
}

// Null means that the state has no picture, and draw then turns to the fill colour.
Texture* Sprite::stateTexture() const {
  switch (state) {
    case kNormal: return texture;
    case kBright: return bright;
    case kDark: return dark;
    default: return nullptr;
  }
}

void Sprite::draw(HDC dc, int atX, int atY) const {
  if (const Texture* t = stateTexture()) {
    if (mask) {
      // The mask clears the picture's place (white keeps what is there), then the picture is put in.
      mask->image->blitRect(dc, atX, atY, width, height, SRCAND, clipX, clipY, clipW, clipH);
      // XOR needs the picture to be black wherever the mask is white. There a background of 0x5A
      // survives the AND and the XOR with 0; under a black mask it becomes 0, and the XOR puts in
      // the picture's value.
      t->image->blitRect(dc, atX, atY, width, height, SRCINVERT, clipX, clipY, clipW, clipH);
    } else {
      t->image->blitRect(dc, atX, atY, width, height, SRCCOPY, clipX, clipY, clipW, clipH);
    }
  } else if (fillColour != -1) {
    HBRUSH brush = CreateSolidBrush(toColorRef(static_cast<std::uint32_t>(fillColour)));
    const RECT area{atX, atY, atX + width, atY + height};
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  }
  if (frameColour != -1) {
    HPEN pen = CreatePen(PS_SOLID, 1, toColorRef(static_cast<std::uint32_t>(frameColour)));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // Rectangle leaves out its right and bottom edges, so the frame lies one pixel outside the
    // sprite: at x 10 with width 20, its sides are at 9 and 30.
    Rectangle(dc, atX - 1, atY - 1, atX + width + 1, atY + height + 1);
    // The old objects go back first, because a pen must not be deleted while it is selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  if (text[0]) drawText(dc, atX, atY);
}

void Sprite::drawText(HDC dc, int atX, int atY) const {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, toColorRef(textColour));
  HFONT font = nullptr;
  HGDIOBJ oldFont = nullptr;
  // With neither a size nor a name set, the text uses whatever font the device context already
  // has.
  if (fontSize != 0 || fontName) {
    WCHAR face[LF_FACESIZE];
    orv::base::wstrCopyN(face, LF_FACESIZE, fontName ? fontName : u"Arial", LF_FACESIZE - 1);
    font = CreateFont(fontSize ? fontSize : 16, 0, 0, 0, fontWeight, italic, underline, 0, 0, 0, 0, 0, 32, face);
    oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  }
  UINT format = DT_WORDBREAK;
  if (textAlignment == kCentre) format |= DT_CENTER;
  else if (textAlignment == kRight) format |= DT_RIGHT;
  RECT area{atX + 1, atY, atX + width - 2, atY + height};
  DrawText(dc, text, -1, &area, format);
  // The font is deselected before it is deleted. The stock fallback leaves font null and is not
  // deleted.
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
}

}  // namespace velodrift::engine
