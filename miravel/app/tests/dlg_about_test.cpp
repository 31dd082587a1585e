/*
 * Runs the about dialog modally under a script and checks both the picture state it reports and
 * the pixels on the screen. A JPEG is encoded in memory and written below root_, then the script
 * takes a screenshot while the dialog is up and taps Continue, which ends DoModal. The screenshot
 * is read back after that and sampled by coordinate.
 */
#include "miravel/app/dlg_about.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>

#include "dlg_testing.h"

namespace {

// A 200x100 JPEG: red on the left half, blue on the right.
std::string redBlueJpeg() {
  const int width = 200, height = 100;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer and size 0, libjpeg allocates the output itself and updates both
  // variables, so the buffer is released here with free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(width * 3);
  // One row serves all 100 scanlines. Green stays at the 0 the vector starts with; x = 99 is the
  // last red pixel and x = 100 the first blue one.
  for (int x = 0; x < width; ++x) {
    row[3 * x] = x < width / 2 ? 255 : 0;
    row[3 * x + 2] = x < width / 2 ? 0 : 255;
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The size is final once jpeg_finish_compress has flushed the output, and the copy must be made
  // before the buffer is freed.
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// Colours are 0xRRGGBB. The wide margins absorb JPEG loss, so a decoded 0xfe0000 still counts as
// red.
bool reddish(std::uint32_t c) { return (c >> 16 & 0xff) > 200 && (c >> 8 & 0xff) < 60 && (c & 0xff) < 60; }
bool bluish(std::uint32_t c) { return (c >> 16 & 0xff) < 60 && (c >> 8 & 0xff) < 60 && (c & 0xff) > 200; }

class About : public DialogTest {
 protected:
  // Runs the dialog on the install folder, takes a screenshot while it is open and continues.
  std::vector<std::uint32_t> runAndShoot(CAboutDlg& dlg, LPCTSTR directory = u"\\Program Files\\Miravel\\") {
    dlg.SetAboutDirectory(directory);
    std::string shot = (root_ / "about.png").string();
    // The wait lets the dialog paint before the screenshot, and the tap must come last because it
    // closes the dialog.
    runScript("wait 10\nscreenshot " + shot + "\n" +
              tap(miravel::app::aboutdlg::kTemplate, miravel::app::aboutdlg::kContinue));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::string error;
    EXPECT_TRUE(orv::ui::readPng(shot, &width, &height, &rgb, &error)) << error;
    EXPECT_EQ(width, orv::ui::kScreenWidth);
    return rgb;
  }
  static std::uint32_t pixelAt(const std::vector<std::uint32_t>& rgb, int x, int y) {
    // Rows follow each other without padding: (2, 25) is element 25 * kScreenWidth + 2. If the
    // screenshot could not be read, at() throws instead of reading past the end.
    return rgb.at(static_cast<std::size_t>(y) * orv::ui::kScreenWidth + x);
  }
};

TEST_F(About, ThePictureIsDrawnAtItsOwnSize25PixelsDown) {
  touch("Program Files/Miravel/about.jpg", redBlueJpeg());
  CAboutDlg dlg;
  // The main dialog adds a backslash to the install folder, which already ends in one.
  auto shot = runAndShoot(dlg, u"\\Program Files\\Miravel\\\\");
  EXPECT_EQ(dlg.LastPicture(), CAboutDlg::Picture::Shown);
  ASSERT_EQ(shot.size(), static_cast<std::size_t>(orv::ui::kScreenWidth * orv::ui::kScreenHeight));
  // The picture covers x 0 to 199 and y 25 to 124. The samples keep 10 pixels away from the colour
  // edge at x = 100, where compression can blend the halves.
  EXPECT_TRUE(reddish(pixelAt(shot, 2, 25)));
  EXPECT_TRUE(reddish(pixelAt(shot, 90, 124)));
  EXPECT_TRUE(bluish(pixelAt(shot, 110, 25)));
  EXPECT_TRUE(bluish(pixelAt(shot, 198, 124)));
  // Just beyond the top, bottom and right edges.
  for (auto [x, y] : {std::pair{50, 24}, std::pair{50, 125}, std::pair{200, 75}})
    EXPECT_FALSE(reddish(pixelAt(shot, x, y)) || bluish(pixelAt(shot, x, y)))
        << x << "," << y << " lies outside the picture";
  // The Continue button is drawn over the dialog, under the picture: its frame is dark.
  RECT button = controlRect(miravel::app::aboutdlg::kTemplate, miravel::app::aboutdlg::kContinue);
  // The mask keeps the top three bits of each channel, so values up to 31 count as dark.
  EXPECT_EQ(pixelAt(shot, button.left, (button.top + button.bottom) / 2) & 0xe0e0e0, 0u);
}

TEST_F(About, WithoutAReadablePictureTheDialogStillOpensAndCloses) {
  struct Case {
    const char* name;
    const char* bytes;  // null: no file
    CAboutDlg::Picture picture;
  } cases[] = {
      {"missing", nullptr, CAboutDlg::Picture::Missing},
      {"not an image", "this is no picture", CAboutDlg::Picture::Unreadable},
  };
  std::string cut = redBlueJpeg().substr(0, 300);
  for (const Case& c : cases) {
    // Clears what the case before left behind; the "missing" case needs the file to be absent.
    std::filesystem::remove(root_ / "Program Files/Miravel/about.jpg");
    if (c.bytes) touch("Program Files/Miravel/about.jpg", c.bytes);
    CAboutDlg dlg;
    auto shot = runAndShoot(dlg);
    EXPECT_EQ(dlg.LastPicture(), c.picture) << c.name;
    // This point would lie in the red half if a picture were drawn.
    EXPECT_FALSE(reddish(pixelAt(shot, 50, 75))) << c.name;
  }
  touch("Program Files/Miravel/about.jpg", cut);  // a truncated picture: whatever decodes, nothing breaks
  CAboutDlg dlg;
  runAndShoot(dlg);
  EXPECT_NE(dlg.LastPicture(), CAboutDlg::Picture::NotPainted);
}

}  // namespace
