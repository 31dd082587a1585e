// The gd104 drawing library: a full-screen display with a back buffer, drawing surfaces loaded from
// PNG image resources (with a colour key), bitmap fonts, the key list of the input and a frame timer.
//
// Pixels are 16-bit RGB565. Colours are passed as 0x00RRGGBB. Every call answers an HRESULT-style
// code: GD_OK, a success code, or a negative error.
//
// Every drawing call on the display and on its back buffer can also be written to the display's draw
// record, which tests start and read; the visible screen can be written out as a PNG file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/base/types.h"

// Result codes.
constexpr HRESULT GD_OK = 0;
constexpr HRESULT GD_FRAMELATE = 0x48660100;  // success: the frame time had already passed
constexpr HRESULT GDERR_BACKBUFFERLOST = static_cast<HRESULT>(0xC86600F0);
constexpr HRESULT GDERR_INCOMPATIBLEPRIMARY = static_cast<HRESULT>(0xC8660120);
constexpr HRESULT GDERR_NOGX = static_cast<HRESULT>(0xC8660130);
constexpr HRESULT GDERR_INVALIDPARAMS = static_cast<HRESULT>(0xC8660010);
constexpr HRESULT GDERR_NOTOPEN = static_cast<HRESULT>(0xC8660020);
constexpr HRESULT GDERR_NORESOURCE = static_cast<HRESULT>(0xC8660030);
constexpr HRESULT GDERR_BADIMAGE = static_cast<HRESULT>(0xC8660040);

// Flags of BltFast.
constexpr DWORD GDBLTFAST_KEYSRC = 0x1;  // leave the source's colour-key pixels out
// Flags of FillRect and DrawRect.
constexpr DWORD GDFILLRECT_OPACITY = 0x1;  // the effects record holds an opacity
constexpr DWORD GDDRAWRECT_OPACITY = 0x1;
// Flags of DrawText.
constexpr DWORD GDDRAWTEXT_LEFT = 0x1;
constexpr DWORD GDDRAWTEXT_CENTER = 0x2;
constexpr DWORD GDDRAWTEXT_RIGHT = 0x4;
constexpr DWORD GDDRAWTEXT_TRANSPARENT = 0x100;  // the text's background is not painted
// Display mode and open flags as the game passes them: mode 1 is the upright 240 x 320 screen; open
// flag 2 asks for full-screen double buffering.
constexpr DWORD GDDISPMODE_NORMAL = 1;
constexpr DWORD GDOPENDISPLAY_FULLSCREEN = 0x2;

struct GDFILLRECTFX {
  DWORD dwOpacity;  // 0 transparent .. 255 opaque
};
struct GDDRAWRECTFX {
  DWORD dwOpacity;
};
struct GDBLTFASTFX {
  DWORD dwOpacity;
};
struct GDDRAWTEXTFX {
  DWORD dwBackColor;  // used when the text is not transparent
};
struct GDFONTFX {
  DWORD dwReserved;
};

struct GDKEYLIST {
  short vkUp, vkDown, vkLeft, vkRight, vkA, vkB, vkC, vkStart;
};

namespace orv::gd104 {

// One recorded drawing call.
struct DrawCall {
  enum Op { Fill, Rect, Line, Blt, Text, Flip } op;
  std::string target;  // "display" or "backbuffer"
  int x = 0, y = 0, x2 = 0, y2 = 0;
  DWORD colour = 0;
  DWORD flags = 0;
  DWORD opacity = 255;
  int imageId = 0;           // Blt: resource id of the source; Text: of the font (0 for the library's font)
  std::u16string imageType;  // resource type of the source or font
  std::u16string text;
};

// Kept only once a test asks for it (`start`): a game draws a whole screen every frame, and a record
// of every frame would grow for as long as it runs.
class DrawRecord {
 public:
  void start() { on_ = true; }
  bool on() const { return on_.load(); }
  void add(DrawCall call);
  std::vector<DrawCall> calls() const;
  std::vector<DrawCall> take();
  void clear();
  // Calls of one kind whose text or image matches, for quick lookups in tests.
  std::vector<DrawCall> texts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DrawCall> calls_;
  std::atomic<bool> on_{false};
};

// Where image resources come from: the bytes of resource `id` of `type` in module `instance`, or an
// empty vector when there is none. Set by the program (its embedded resources); tests set their own.
using ResourceLoader = std::function<std::vector<std::uint8_t>(HINSTANCE instance, int id, const char16_t* type)>;
void setResourceLoader(ResourceLoader loader);

// The clock under the frame timer; tests replace it with a manual one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowMicros() = 0;
  virtual void sleepUntilMicros(std::uint64_t when) = 0;
};
Clock& systemClock();

// Where flipped frames go besides the display's own front buffer (an on-screen window).
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const std::uint16_t* pixels, int width, int height) = 0;
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> data;
};

// RGB565 from 0x00RRGGBB and back.
std::uint16_t toPixel(DWORD colour);
DWORD toColour(std::uint16_t pixel);

}  // namespace orv::gd104

class CGapiBitmapFont;

class CGapiSurface {
 public:
  CGapiSurface();
  virtual ~CGapiSurface();
  CGapiSurface(const CGapiSurface&) = delete;
  CGapiSurface& operator=(const CGapiSurface&) = delete;

  // Loads a PNG image resource; keeps the resource's id and type for the draw record.
  HRESULT CreateSurface(HINSTANCE instance, DWORD resourceId, const char16_t* resourceType);
  // An empty surface of the given size (filled with black).
  HRESULT CreateSurface(DWORD width, DWORD height);
  // Decodes PNG data held in memory.
  HRESULT CreateSurfaceFromPng(const std::uint8_t* data, std::size_t size);
  HRESULT SetColorKey(DWORD colour);
  DWORD GetWidth() const;
  DWORD GetHeight() const;

  HRESULT BltFast(LONG x, LONG y, CGapiSurface* source, const RECT* sourceRect, DWORD flags, const GDBLTFASTFX* fx);
  HRESULT FillRect(const RECT* rect, DWORD colour, DWORD flags, const GDFILLRECTFX* fx);
  HRESULT DrawRect(const RECT* rect, DWORD colour, DWORD flags, const GDDRAWRECTFX* fx);
  HRESULT DrawLine(LONG x1, LONG y1, LONG x2, LONG y2, DWORD colour, DWORD flags);
  HRESULT DrawTextW(LONG x, LONG y, const char16_t* text, CGapiBitmapFont* font, DWORD flags);
  HRESULT DrawTextW(LONG x, LONG y, const char16_t* text, DWORD colour, DWORD flags, const GDDRAWTEXTFX* fx);

  // Plain 5 x 7 lettering (6 pixels a character) for images a program makes itself; left-aligned at x
  // or centred on it. Not part of the draw record.
  void DrawLettering(LONG x, LONG y, const char16_t* text, DWORD colour, bool centred);

  // Pixel access for tests and the screen dump.
  std::uint16_t pixel(int x, int y) const;
  const orv::gd104::Pixels* pixels() const { return pixels_.get(); }
  // Writes the surface as an 8-bit RGB PNG file; false when it cannot be written.
  bool SavePng(const std::string& path) const;
  // The surface as 8-bit RGB PNG data (empty when the surface is empty).
  std::vector<std::uint8_t> EncodePng() const;

  int resourceId() const { return resourceId_; }
  const std::u16string& resourceType() const { return resourceType_; }

 protected:
  friend class CGapiDisplay;
  friend class CGapiBitmapFont;
  void record(orv::gd104::DrawCall call);
  // Called after every drawing call on this surface.
  virtual void drawn() {}
  void plot(int x, int y, std::uint16_t pixel, DWORD opacity);

  std::shared_ptr<orv::gd104::Pixels> pixels_;
  bool hasColorKey_ = false;
  std::uint16_t colorKey_ = 0;
  int resourceId_ = 0;
  std::u16string resourceType_;
  std::shared_ptr<orv::gd104::DrawRecord> record_;  // set on the display and its back buffer
  const char* recordName_ = "";
};

// A proportional bitmap font made from an image strip: the 95 printable characters from ' ' to '~'
// in cells of equal width (image width / 95); a glyph is every pixel that is not the colour key, and
// its advance is its rightmost such column plus two (half a cell for the space).
class CGapiBitmapFont : public CGapiSurface {
 public:
  HRESULT CreateFont(DWORD flags, const GDFONTFX* fx);
  // Width in pixels of a text drawn with this font.
  int textWidth(const char16_t* text) const;

 private:
  friend class CGapiSurface;
  int cellWidth_ = 0;
  std::vector<int> advance_;
};

class CGapiDisplay : public CGapiSurface {
 public:
  CGapiDisplay();
  ~CGapiDisplay() override;

  HRESULT SetDisplayMode(DWORD mode);
  HRESULT OpenDisplay(HWND window, DWORD flags);
  HRESULT CloseDisplay();
  HRESULT GetBackBuffer(CGapiSurface* surface);
  HRESULT Flip();
  HRESULT SuspendDisplay();
  HRESULT ResumeDisplay();
  HRESULT DeviceToLogical(POINT* point) const;

  bool isOpen() const { return open_; }
  bool isSuspended() const { return suspended_; }
  int flips() const { return flips_; }
  orv::gd104::DrawRecord& drawRecord() { return *record_; }
  // Flipped frames are handed to the presenter too (not owned; null for none).
  void setPresenter(orv::gd104::Presenter* presenter) { presenter_ = presenter; }
  // Writes the visible screen as a PNG file, safely against a Flip on another thread.
  bool SaveScreen(const std::string& path);
  // Makes the next Flip answer GDERR_BACKBUFFERLOST once (as when the screen was taken over).
  void loseBackBuffer() { lost_ = true; }

  static constexpr int kWidth = 240;
  static constexpr int kHeight = 320;

 protected:
  // Drawing straight onto the display shows at once, without a flip.
  void drawn() override;

 private:
  void present();
  std::shared_ptr<orv::gd104::Pixels> back_;
  orv::gd104::Presenter* presenter_ = nullptr;
  std::mutex screenMutex_;
  DWORD mode_ = GDDISPMODE_NORMAL;
  bool open_ = false;
  std::atomic<bool> suspended_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int> flips_{0};
};

class CGapiInput {
 public:
  HRESULT OpenInput();
  HRESULT CloseInput();
  HRESULT GetKeyList(GDKEYLIST* keys) const;
  bool isOpen() const { return open_; }

 private:
  bool open_ = false;
};

class CGapiTimer {
 public:
  explicit CGapiTimer(orv::gd104::Clock* clock = nullptr);
  HRESULT StartTimer(DWORD framesPerSecond);
  // Blocks until the next frame time. Answers GD_FRAMELATE when that time had already passed (the
  // schedule then restarts from now), GD_OK otherwise.
  HRESULT WaitForNextFrame();
  void setClock(orv::gd104::Clock* clock) { clock_ = clock; }

 private:
  orv::gd104::Clock* clock_;
  std::uint64_t period_ = 0;
  std::uint64_t next_ = 0;
};
