// Bitmap and string resources (compat/kernel/resource.h) loaded as bitmaps and text.
#include <algorithm>
#include <cstring>

#include "compat/kernel/resource.h"
#include "internal.h"

namespace {

// The resource's bytes, or null with a size of 0.
const std::uint8_t* resourceBytes(HINSTANCE instance, LPCWSTR name, LPCWSTR type, DWORD* size) {
  HRSRC found = FindResource(instance, name, type);
  *size = found ? SizeofResource(instance, found) : 0;
  return found ? static_cast<const std::uint8_t*>(LockResource(LoadResource(instance, found))) : nullptr;
}

}  // namespace

// Reads a packed DIB (header, palette, rows) into a new DIB section, which the caller owns. Null
// comes back for a missing, malformed or unsupported resource.
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
  DWORD size = 0;
  const std::uint8_t* bytes = resourceBytes(instance, name, RT_BITMAP, &size);
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, bytes, sizeof h);
  // A negative height means rows stored top-down. The size limits also keep the sums below small.
  if (h.biSize != sizeof h || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 4096 || h.biHeight > 4096 ||
      h.biHeight < -4096 || h.biCompression != BI_RGB)
    return nullptr;
  // The header, the palette and the rows must all lie inside the resource.
  const std::size_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
  const std::size_t rows = static_cast<std::size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
  // so 32 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  const std::size_t pixelsAt = sizeof h + colors * sizeof(RGBQUAD);
  if (colors > 256 || pixelsAt + stride * rows > size) return nullptr;
  std::vector<std::uint8_t> info(pixelsAt);  // aligned copy of header and palette
  std::memcpy(info.data(), bytes, pixelsAt);
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  // The section was made from the same header, so its row order and padding match the resource and
  // one copy is enough.
  std::memcpy(bits, bytes + pixelsAt, stride * rows);
  return bitmap;
}

int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  DWORD size = 0;
  const std::uint8_t* bytes = resourceBytes(instance, MAKEINTRESOURCE(id), RT_STRING, &size);
  // One place is kept for the terminator: 20 bytes of text and a max of 8 give 7 characters and a
  // zero. A missing resource gives an empty string and 0.
  int n = bytes ? std::min<int>(static_cast<int>(size / 2), max - 1) : 0;
  if (n > 0) std::memcpy(buffer, bytes, static_cast<std::size_t>(n) * 2);
  buffer[n] = 0;
  return n;
}
