// Drawing: device contexts, bitmaps, pens, brushes, fonts, blits, fills, lines and text.
// The screen is 240x320 at 16 bits per pixel (RGB 565). Text uses one built-in bitmap font with
// fixed metrics (6x10 pixel cells) whatever font is asked for.
#pragma once

#include "compat/base/types.h"

// Keeps each marked function exported when the library is built with hidden symbols by default.
#define ORV_UI_API __attribute__((visibility("default")))

// Raster operations.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 of a raster code are its truth table, worked out from pattern 0xF0, source 0xCC
// and destination 0xAA: SRCPAINT has 0xCC | 0xAA = 0xEE, SRCAND 0xCC & 0xAA = 0x88, PATINVERT 0xF0
// ^ 0xAA = 0x5A.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define DSTINVERT 0x00550009u
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Bitmap descriptions.
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included; step through rows by this, not by width
  // times pixel size.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // By the DIB convention a positive height means rows run bottom-up and a negative one top-down,
  // so a top-down 240x320 image has -320 here.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// Blue comes first in memory, so a little-endian 32-bit read gives 0x00RRGGBB, the reverse of a
// COLORREF's 0x00BBGGRR.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
// The header is followed by the three masks (BI_BITFIELDS) or the palette (8 bits and fewer).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but used as a variable-length tail: the three BI_BITFIELDS masks take
  // three 4-byte slots, so the caller must allocate more than sizeof(BITMAPINFO).
  RGBQUAD bmiColors[1];
};

// Objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

#define TRANSPARENT 1
#define OPAQUE 2

// Counts the terminating zero, which leaves 31 characters for the name.
#define LF_FACESIZE 32
struct LOGFONT {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
#define FW_NORMAL 400
#define FW_BOLD 700

struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// DrawText formats.
#define DT_TOP 0x0
// Zero, like DT_TOP: it cannot be tested with &, and holds when neither DT_CENTER nor DT_RIGHT is
// set.
#define DT_LEFT 0x0
#define DT_CENTER 0x1
#define DT_RIGHT 0x2
#define DT_VCENTER 0x4
#define DT_BOTTOM 0x8
#define DT_WORDBREAK 0x10
#define DT_SINGLELINE 0x20
#define DT_NOCLIP 0x100
// Measures instead of drawing and writes the size back into the rectangle, which is why DrawText
// takes a non-const RECT.
#define DT_CALCRECT 0x400
#define DT_NOPREFIX 0x800

#define ETO_OPAQUE 0x2
#define ETO_CLIPPED 0x4

// Device capabilities.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Display escapes.
#define QUERYESCSUPPORT 8
// These escape numbers go to ExtEscape, with a VIDEO_POWER_MANAGEMENT passed as its untyped byte
// buffer.
#define SETPOWERMANAGEMENT 6147
#define GETPOWERMANAGEMENT 6148
struct VIDEO_POWER_MANAGEMENT {
  ULONG Length;
  ULONG DPMSVersion;
  ULONG PowerState;
};
#define VideoPowerOn 1
#define VideoPowerOff 4

// Cannot be mistaken for a colour, since an RGB COLORREF has a zero top byte.
#define CLR_INVALID 0xFFFFFFFFu

ORV_UI_API HDC CreateCompatibleDC(HDC dc);
ORV_UI_API BOOL DeleteDC(HDC dc);
ORV_UI_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
ORV_UI_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Hands out the pixel memory through `bits`; that memory belongs to the bitmap, so the pointer
// must not be used after DeleteObject.
ORV_UI_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                    DWORD offset);
// Returns the object it replaces; keep it and select it back before deleting the new one, so that
// no object is deleted while a context still uses it.
ORV_UI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
ORV_UI_API BOOL DeleteObject(HGDIOBJ object);
ORV_UI_API int GetObject(HGDIOBJ object, int size, void* out);
ORV_UI_API HGDIOBJ GetStockObject(int which);
ORV_UI_API HBRUSH CreateSolidBrush(COLORREF color);
ORV_UI_API HPEN CreatePen(int style, int width, COLORREF color);
ORV_UI_API HFONT CreateFontIndirect(const LOGFONT* font);
ORV_UI_API HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                            DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                            DWORD quality, DWORD pitchAndFamily, LPCWSTR face);

ORV_UI_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
ORV_UI_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                           DWORD rop);
ORV_UI_API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
ORV_UI_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
ORV_UI_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
ORV_UI_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position, which MoveToEx sets, and moves it to the end point. By GDI
// convention the end pixel is left out: 0,0 to 3,0 covers x = 0, 1 and 2.
ORV_UI_API BOOL LineTo(HDC dc, int x, int y);
ORV_UI_API BOOL Polyline(HDC dc, const POINT* points, int count);
ORV_UI_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
ORV_UI_API COLORREF GetPixel(HDC dc, int x, int y);

ORV_UI_API COLORREF SetTextColor(HDC dc, COLORREF color);
ORV_UI_API COLORREF GetTextColor(HDC dc);
ORV_UI_API COLORREF SetBkColor(HDC dc, COLORREF color);
ORV_UI_API COLORREF GetBkColor(HDC dc);
ORV_UI_API int SetBkMode(HDC dc, int mode);
ORV_UI_API int GetBkMode(HDC dc);
ORV_UI_API BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                           const int* dx);
ORV_UI_API BOOL TextOut(HDC dc, int x, int y, LPCWSTR text, int count);
ORV_UI_API int DrawText(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
ORV_UI_API BOOL GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, SIZE* size);
ORV_UI_API BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

ORV_UI_API int GetDeviceCaps(HDC dc, int index);
ORV_UI_API int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);
