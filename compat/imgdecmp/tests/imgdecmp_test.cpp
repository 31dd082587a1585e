/*
 * Builds small BMP and JPEG files in memory, sometimes damages them, and checks what the image
 * decoder makes of them. Bytes reach the decoder either as a whole vector through `decode` or
 * piece by piece through `Reader`, whose position also shows how far the decoder read. A good
 * input is judged by its size and pixels, held as 0xRRGGBB with the top row first. A bad one must
 * give an error containing an expected phrase and leave the image empty. Two damaged files come
 * from the fixture folder instead of being built here.
 */
#include "compat/imgdecmp/imgdecmp.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using orv::imgdecmp::Image;

namespace {

// Red grows with x, green with y, and blue stays 0x40, so swapped channels, a flipped picture or
// shifted rows change the pixels. The division is by the side, not side - 1, so full 255 is not
// reached: for w = 16 the last column has red 15 * 255 / 16 = 239.
Image gradient(int w, int h) {
  Image im;
  im.width = w;
  im.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.pixels.push_back((static_cast<std::uint32_t>(x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x40);
  return im;
}

bool decode(const std::vector<BYTE>& bytes, Image& out, std::string& error, orv::imgdecmp::DecodeLimits limits = {}) {
  return orv::imgdecmp::decodeImageBytes(bytes, limits, out, error);
}

// Writes little-endian, as BMP headers are stored: 66 becomes 42 00 00 00 in hex. The vector must
// already hold at + 4 bytes, since nothing is grown or checked here.
void put32(std::vector<BYTE>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xff;
}

// A 3x2 8-bit palette image, stored top-down (negative height), rows padded to 4 bytes.
std::vector<BYTE> palette8TopDown() {
  // 54 bytes of headers (14 for the file, 40 for the picture), three palette entries of 4 bytes,
  // and two rows of 3 indices padded to 4: 74 bytes in all.
  std::vector<BYTE> v(54 + 4 * 3 + 8, 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, static_cast<std::uint32_t>(v.size()));
  put32(v, 10, 54 + 12);
  put32(v, 14, 40);
  put32(v, 18, 3);
  put32(v, 22, static_cast<std::uint32_t>(-2));
  // One plane, then 8 bits a pixel. Both are 16-bit fields whose high byte is already zero.
  v[26] = 1;
  v[28] = 8;
  put32(v, 46, 3);  // colours used
  // palette: blue, green, red (stored B, G, R, 0)
  BYTE pal[12] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
  std::copy(pal, pal + 12, v.begin() + 54);
  // The fourth byte of a row is padding. Indices 0, 1, 2 read as blue, green, red, and 2, 2, 1 as
  // red, red, green.
  BYTE rows[8] = {0, 1, 2, 0, 2, 2, 1, 0};
  std::copy(rows, rows + 8, v.begin() + 66);
  return v;
}

std::vector<BYTE> encodeJpeg(const Image& im) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so no failure is returned from
  // here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = im.width;
  c.image_height = im.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults are chosen from in_color_space, so that must be set first; the quality comes
  // after, or the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<BYTE> row(im.width * 3);
  // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the row
  // taken from the image.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < im.width; ++x) {
      std::uint32_t p = im.pixels[c.next_scanline * im.width + x];
      row[3 * x] = (p >> 16) & 0xff;
      row[3 * x + 1] = (p >> 8) & 0xff;
      row[3 * x + 2] = p & 0xff;
    }
    JSAMPROW r[1] = {row.data()};
    jpeg_write_scanlines(&c, r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // `mem` and `size` are final only after jpeg_finish_compress. The library allocated the buffer
  // because `mem` started null, and destroying the compressor does not release it, hence the free
  // below.
  std::vector<BYTE> out(mem, mem + size);
  std::free(mem);
  return out;
}

// A file that cannot be opened gives an empty vector, not a test failure.
std::vector<BYTE> fixture(const std::string& name) {
  std::ifstream in(std::string(IMGDECMP_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A 2x2 32-bit bit-field BMP with the given masks; pixel (x, y) holds `pixels[y * 2 + x]`, top row first.
std::vector<BYTE> bitFields32(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                              const std::uint32_t (&pixels)[4]) {
  // The three masks follow the 54 header bytes, so pixels start at 66. A row is 2 * 4 = 8 bytes
  // and needs no padding.
  std::vector<BYTE> v(66 + 16, 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, static_cast<std::uint32_t>(v.size()));
  put32(v, 10, 66);
  put32(v, 14, 40);
  put32(v, 18, 2);
  put32(v, 22, 2);
  v[26] = 1;
  v[28] = 32;
  put32(v, 30, 3);  // bit fields
  put32(v, 54, red);
  put32(v, 58, green);
  put32(v, 62, blue);
  // The positive height means the bottom row is stored first: pixels[0] goes to byte 66 + 8 = 74
  // and pixels[2] to byte 66.
  for (int y = 0; y < 2; ++y)  // bottom-up
    for (int x = 0; x < 2; ++x) put32(v, 66 + 8 * (1 - y) + 4 * x, pixels[y * 2 + x]);
  return v;
}

// A JPEG's segment with the marker, or the end of the bytes.
std::size_t findMarker(const std::vector<BYTE>& j, BYTE marker) {
  // Starts after the two-byte start marker and gives the offset of the 0xff byte. The bound i + 1
  // keeps the second look inside the vector.
  for (std::size_t i = 2; i + 1 < j.size(); ++i)
    if (j[i] == 0xff && j[i + 1] == marker) return i;
  return j.size();
}

// Does not own `bytes`, so the vector must outlive the reader.
struct Reader {
  const std::vector<BYTE>* bytes;
  std::size_t at = 0;
  static DWORD readBytes(void* buf, DWORD size, void* ctx) {
    auto* r = static_cast<Reader*>(ctx);
    // `at` never passes the size, so the subtraction cannot wrap; at the end of the bytes the
    // result is 0.
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(size, r->bytes->size() - r->at));
    std::copy(r->bytes->begin() + r->at, r->bytes->begin() + r->at + n, static_cast<BYTE*>(buf));
    r->at += n;
    return n;
  }
};

}  // namespace

TEST(ImgDecmp, Bmp24RoundTripsThroughReadRoutineWithOddWidth) {
  Image src = gradient(37, 11);  // 37 * 3 = 111 bytes a row: needs padding
  std::vector<BYTE> bytes = orv::imgdecmp::encodeBmp24(src);
  // Rows of 111 bytes are padded to 112, giving 54 + 1232 = 1286 bytes.
  ASSERT_EQ(bytes.size(), 54u + 112u * 11u);
  Reader r{&bytes};
  Image out;
  std::string error;
  ASSERT_TRUE(orv::imgdecmp::decodeImage(&Reader::readBytes, &r, {}, out, error)) << error;
  EXPECT_EQ(out.width, 37);
  EXPECT_EQ(out.height, 11);
  EXPECT_EQ(out.pixels, src.pixels);
}

TEST(ImgDecmp, Palette8TopDown) {
  Image out;
  std::string error;
  ASSERT_TRUE(decode(palette8TopDown(), out, error)) << error;
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 2);
  std::vector<std::uint32_t> want = {0x0000ff, 0x00ff00, 0xff0000, 0xff0000, 0xff0000, 0x00ff00};
  EXPECT_EQ(out.pixels, want);
}

TEST(ImgDecmp, BadInputGivesClearErrorAndNoImage) {
  std::vector<BYTE> good = orv::imgdecmp::encodeBmp24(gradient(8, 8));
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    const char* error;
  };
  // The full file is 54 + 8 * 24 = 246 bytes. Dropping 10 leaves the headers whole and cuts into
  // the last stored row.
  std::vector<BYTE> truncated(good.begin(), good.end() - 10);
  std::vector<BYTE> rle = good;
  // Byte 30 is the low byte of the compression field; 1 means 8-bit run-length coding.
  rle[30] = 1;
  std::vector<BYTE> jpegCut = encodeJpeg(gradient(16, 16));
  // The start marker survives, so the bytes are still taken for a JPEG and fail later, inside its
  // headers.
  jpegCut.resize(40);
  std::vector<Case> cases = {
      {"empty", {}, "not a BMP or JPEG"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a BMP or JPEG"},
      {"truncated pixels", truncated, "truncated"},
      {"header only", std::vector<BYTE>(good.begin(), good.begin() + 20), "truncated"},
      {"rle", rle, "compression"},
      {"cut jpeg", jpegCut, "JPEG cannot be decoded"},
  };
  for (const Case& c : cases) {
    Image out;
    // A stale width shows that a failed decode resets the image rather than leaving it untouched.
    out.width = 5;
    std::string error;
    EXPECT_FALSE(decode(c.bytes, out, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out.width, 0) << c.what;
    EXPECT_TRUE(out.pixels.empty()) << c.what;
  }
}

TEST(ImgDecmp, LimitsRefuseLargerImages) {
  Image out;
  std::string error;
  // Both refused pictures are too wide but low enough, so one side over is sufficient; 10 x 10
  // passes, so the limit itself is allowed.
  orv::imgdecmp::DecodeLimits small{10, 10};
  EXPECT_FALSE(decode(orv::imgdecmp::encodeBmp24(gradient(11, 4)), out, error, small));
  EXPECT_FALSE(decode(encodeJpeg(gradient(16, 4)), out, error, small));
  EXPECT_TRUE(decode(orv::imgdecmp::encodeBmp24(gradient(10, 10)), out, error, small));
}

// A file read through a routine is read no further than the largest file the limits take: a stream
// longer than that is refused, whatever the limits (not only for the largest limits there are).
TEST(ImgDecmp, AReadRoutineIsReadNoFurtherThanTheLimitsTake) {
  const orv::imgdecmp::DecodeLimits small{16, 16};
  std::vector<BYTE> stream = orv::imgdecmp::encodeBmp24(gradient(16, 16));
  // The picture at the front is valid and within the sides, so just the length of the stream can
  // cause the refusal.
  stream.resize(orv::imgdecmp::largestFile(small) + (4u << 20), 0);
  Reader r{&stream};
  Image out;
  std::string error;
  EXPECT_FALSE(orv::imgdecmp::decodeImage(&Reader::readBytes, &r, small, out, error));
  EXPECT_EQ(error, "image file is too large");
  // Leaves 1024 bytes of slack for noticing the excess, far less than the 4 MiB that reading to
  // the end would show.
  EXPECT_LE(r.at, orv::imgdecmp::largestFile(small) + 1024);
  EXPECT_TRUE(out.pixels.empty());
  std::vector<BYTE> fits = orv::imgdecmp::encodeBmp24(gradient(16, 16));
  Reader f{&fits};
  EXPECT_TRUE(orv::imgdecmp::decodeImage(&Reader::readBytes, &f, small, out, error)) << error;
}

// A caller's own file bound is the one a read routine is read to: a picture within the sides whose file
// is longer than a 32-bit bitmap of them (its pixels placed far into the file) is read whole under a bound
// that takes it, and refused under one a byte short of it. By default the bound takes a 32-bit bitmap of
// the largest sides.
TEST(ImgDecmp, AReadRoutineIsReadToTheCallersFileBound) {
  std::vector<BYTE> far = orv::imgdecmp::encodeBmp24(gradient(16, 16));
  const std::size_t gap = 80u << 10;
  far.insert(far.begin() + 54, gap, 0);
  const std::uint32_t offset = 54 + gap;
  // Points the header at the moved pixels: 54 + 81920 = 81974, or 0x00014036, stored as 36 40 01
  // 00.
  for (int i = 0; i < 4; ++i) far[10 + i] = static_cast<BYTE>(offset >> (8 * i));
  // Makes sure the file exceeds what the sides alone would allow, so a successful read must come
  // from the bound passed below.
  ASSERT_GT(far.size(), orv::imgdecmp::largestFile(16, 16));
  for (std::size_t bound : {far.size(), far.size() - 1}) {
    SCOPED_TRACE(bound);
    Reader r{&far};
    Image out;
    std::string error;
    const bool read = orv::imgdecmp::decodeImage(&Reader::readBytes, &r, {16, 16, bound}, out, error);
    EXPECT_EQ(read, bound == far.size()) << error;
    if (read) EXPECT_EQ(out.pixels, gradient(16, 16).pixels);
    else EXPECT_EQ(error, "image file is too large");
  }
  // 2048 * 2048 * 4 bytes is 16 MiB, plus 65536 bytes beyond the pixels.
  static_assert(orv::imgdecmp::fileBound({2048, 2048}) == (16u << 20) + 65536);
}

TEST(ImgDecmp, JpegDecodesCloseToSource) {
  Image src = gradient(32, 24);
  Image out;
  std::string error;
  ASSERT_TRUE(decode(encodeJpeg(src), out, error)) << error;
  ASSERT_EQ(out.width, 32);
  ASSERT_EQ(out.height, 24);
  // JPEG is lossy, so the largest difference in a single channel is measured instead of comparing
  // for equality.
  int worst = 0;
  for (std::size_t i = 0; i < src.pixels.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int((src.pixels[i] >> s) & 0xff) - int((out.pixels[i] >> s) & 0xff)));
  EXPECT_LT(worst, 24);
}

TEST(ImgDecmp, BitFieldMasksMustBeOneRunOfBits) {
  const std::uint32_t px[4] = {0xFFFFFFFFu, 0x00000000u, 0x80402010u, 0x40000001u};
  // Masks that are one run of bits each, apart from each other, decode, whatever their place.
  struct Good {
    std::uint32_t red, green, blue;
    std::vector<std::uint32_t> want;
  };
  // A channel is the masked bits scaled to 0..255. 0x80402010 gives red 0x40 under 0x00FF0000 but
  // 0x80 under 0xFF000000. A one-bit mask yields 0 or 0xFF, so 0x40000001 becomes 0x00FFFF in the
  // last row.
  std::vector<Good> good = {
      {0x00FF0000, 0x0000FF00, 0x000000FF, {0xFFFFFF, 0x000000, 0x402010, 0x000001}},
      {0xFF000000, 0x00FF0000, 0x0000FF00, {0xFFFFFF, 0x000000, 0x804020, 0x400000}},
      {0x80000000, 0x40000000, 0x00000001, {0xFFFFFF, 0x000000, 0xFF0000, 0x00FFFF}},
  };
  for (const Good& g : good) {
    Image out;
    std::string error;
    ASSERT_TRUE(decode(bitFields32(g.red, g.green, g.blue, px), out, error)) << std::hex << g.red << ": " << error;
    EXPECT_EQ(out.pixels, g.want) << std::hex << g.red;
  }
  // Any other mask is refused at once with its value, the file that once hung the player first.
  struct Bad {
    const char* what;
    std::vector<BYTE> bytes;
    const char* error;
  };
  // The overlapping masks are unbroken runs themselves, so the overlap is what refuses them:
  // 0x0001FF00 meets 0x00FF0000 at bit 16. The gap cases do not overlap, so their shape is what
  // counts.
  std::vector<Bad> bad = {
      {"82-byte file, red mask of all 32 bits", fixture("bitfield-mask-all-ones.bmp"), "masks overlap"},
      {"all 32 bits for green", bitFields32(0x000000FF, 0xFFFFFFFF, 0x00FF0000, px), "masks overlap"},
      {"two channels share a bit", bitFields32(0x00FF0000, 0x0001FF00, 0x000000FF, px), "masks overlap"},
      {"no bits", bitFields32(0x00FF0000, 0x0000FF00, 0, px), "blue bit-field mask 0x00000000"},
      {"a gap", bitFields32(0x00F0F000, 0x0000000F, 0x000000F0, px), "red bit-field mask 0x00F0F000"},
      {"top and bottom bit", bitFields32(0x80000001, 0x0000FF00, 0x00FF0000, px), "red bit-field mask 0x80000001"},
  };
  ASSERT_EQ(bad[0].bytes.size(), 82u);
  for (const Bad& b : bad) {
    Image out;
    std::string error;
    EXPECT_FALSE(decode(b.bytes, out, error)) << b.what;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.what << ": " << error;
    EXPECT_TRUE(out.pixels.empty()) << b.what;
  }
}

TEST(ImgDecmp, DamagedJpegsAreRefusedAndFreeEverything) {
  // Under the sanitizers a damage found after decoding started (the second scan) shows whether the
  // error path frees what the decoder had made.
  const std::vector<BYTE> good = encodeJpeg(gradient(24, 16));
  // Works on a fresh copy, so damage does not carry over from one case to the next.
  auto damaged = [&](auto change) {
    std::vector<BYTE> j = good;
    change(j);
    return j;
  };
  // 0xC0 starts a baseline frame, 0xC4 a Huffman table and 0xDA a scan.
  const std::size_t frame = findMarker(good, 0xC0), huffman = findMarker(good, 0xC4), scan = findMarker(good, 0xDA);
  ASSERT_LT(scan, good.size());
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  // Offsets count from the 0xff of a marker. In the frame, 4 is the sample precision, 7 and 8 the
  // width, 9 the component count and 12 the first component's quantisation table. In the Huffman
  // segment, 5 is the number of one-bit codes. In the scan, 6 names the first component's two
  // tables, so 0x33 asks for table 3 twice.
  std::vector<Case> cases = {
      {"second scan before the end (fixture)", fixture("jpeg-second-scan.jpg")},
      {"second scan of a full picture", damaged([&](std::vector<BYTE>& j) {
         // Copies from the scan header up to the two-byte end marker, then inserts that before the
         // marker, so the file still ends properly. The separate copy is needed because a vector
         // cannot insert a range of itself.
         std::vector<BYTE> again(j.begin() + static_cast<long>(scan), j.end() - 2);
         j.insert(j.end() - 2, again.begin(), again.end());
       })},
      {"ends before its frame", std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(frame))},
      {"ends inside the scan header", std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(scan) + 6)},
      {"frame of width 0", damaged([&](std::vector<BYTE>& j) { j[frame + 7] = j[frame + 8] = 0; })},
      {"12-bit samples", damaged([&](std::vector<BYTE>& j) { j[frame + 4] = 12; })},
      {"no components", damaged([&](std::vector<BYTE>& j) { j[frame + 9] = 0; })},
      {"Huffman table with more codes than values", damaged([&](std::vector<BYTE>& j) { j[huffman + 5] = 0xFF; })},
      {"scan uses a Huffman table never defined", damaged([&](std::vector<BYTE>& j) { j[scan + 6] = 0x33; })},
      {"frame uses a quantisation table never defined", damaged([&](std::vector<BYTE>& j) { j[frame + 12] = 3; })},
  };
  for (const Case& c : cases) {
    Image out;
    out.width = 7;
    std::string error;
    EXPECT_FALSE(decode(c.bytes, out, error)) << c.what;
    EXPECT_NE(error.find("JPEG"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out.width, 0) << c.what;
    EXPECT_TRUE(out.pixels.empty()) << c.what;
  }
}
