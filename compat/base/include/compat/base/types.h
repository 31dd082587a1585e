// Basic types of the platform the programs call, as the program code names them.
// Wide text is 16-bit (char16_t); pointer-sized values are pointer-sized on 64-bit Linux.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;

using WCHAR = char16_t;
using TCHAR = WCHAR;

using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = TCHAR*;
using LPCTSTR = const TCHAR*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using PBYTE = BYTE*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The ## pastes the prefix onto the argument as written, so only a literal works: TEXT("a") gives
// u"a", while a macro's name would not be expanded first.
#define TEXT(s) u##s
#define _T(s) u##s
#define MAX_PATH 260

#define WINAPI
#define CALLBACK
#define APIENTRY

// Handles are opaque pointers. Each family gets its own distinct type so that mixing them up fails
// to compile.
using HANDLE = void*;
// Makes a struct name##__ for the sake of its pointer type alone. The last semicolon is left out,
// so each use supplies it. Any of these handles converts to the void* HANDLE by itself, but the
// way back needs a cast.
#define ORV_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  using name = name##__*
ORV_DECLARE_HANDLE(HWND);
ORV_DECLARE_HANDLE(HINSTANCE);
ORV_DECLARE_HANDLE(HDC);
ORV_DECLARE_HANDLE(HMENU);
ORV_DECLARE_HANDLE(HICON);
ORV_DECLARE_HANDLE(HKEY);
ORV_DECLARE_HANDLE(HRSRC);
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;
ORV_DECLARE_HANDLE(HBITMAP);
ORV_DECLARE_HANDLE(HBRUSH);
ORV_DECLARE_HANDLE(HPEN);
ORV_DECLARE_HANDLE(HFONT);
ORV_DECLARE_HANDLE(HRGN);
ORV_DECLARE_HANDLE(HCURSOR);
ORV_DECLARE_HANDLE(HGLOBAL);
using HLOCAL = HGLOBAL;
using COLORREF = DWORD;

// All bits set, so it differs from nullptr and a null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// Aligned to four bytes only, so join the halves by shifting rather than by reading the struct as
// one 64-bit number.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  // Compared byte by byte, since == on two arrays would compare their addresses.
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 even of a 64-bit value: 0x123456789 gives 0x2345. The result is unsigned, so
// a negative half must be cast to SHORT to get its sign back.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Each half is cut to 16 bits first, so that the sign bits of a negative `a` do not spill into the
// high half. MAKELONG(0x5678, 0x1234) is 0x12345678; a high half from 0x8000 up makes the result
// negative.
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// Red lies in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x332211. Each part keeps only its low
// eight bits, so 256 becomes 0.
#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c)&0xff))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xff))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xff))
