// Loading every page of a tree headless, reporting its message boxes and drawing a contact sheet.
#include "tools/vdgen/check_tree.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/sprite.h"

using namespace velodrift::engine;

namespace vdgen {

namespace {

namespace fs = std::filesystem;

constexpr int kPageWidth = orv::ui::kScreenWidth;
constexpr int kPageHeight = orv::ui::kScreenHeight;
// Height of the strip under each page in the sheet, so one cell is kPageHeight + kCaption tall.
constexpr int kCaption = 16;
constexpr int kColumns = 4;

using velodrift::engine::drainMessages;

// The screen's frame, holding one page canvas at a time.
class Frame : public Window {
 public:
  Frame() : Window(u"vdgen", nullptr, false) { multiInstance = true; }
};

// The pixels are row by row, kPageWidth to a row; writeSheet indexes them without a size check, so
// they must cover a whole page.
struct Page {
  std::string path;  // relative to the tree, with '/'
  std::vector<std::uint32_t> pixels;
};

// Turns a folder relative to the tree into a device path from the root: "menu/help" gives
// "\menu\help", and the empty path of pages lying directly in the tree gives "\".
std::u16string devicePath(const fs::path& relativeFolder) {
  std::u16string folder = u"\\";
  for (const fs::path& part : relativeFolder) {
    if (part.empty() || part == ".") continue;
    // The root's own backslash already separates the first part, so one is added only from the
    // second part on.
    if (folder.size() > 1) folder += u'\\';
    folder += orv::base::utf8ToWide(part.string());
  }
  return folder;
}

// The page as drawn: the canvas and its controls on the screen.
std::vector<std::uint32_t> drawPage(Canvas& canvas) {
  canvas.initScenes3D();
  canvas.invalidate(true, nullptr);
  drainMessages();
  // The children are windows of their own, so each is invalidated and updated in turn after the
  // canvas; the screen is read only once the queue is drained again.
  for (int i = 0; i < canvas.getChildren().count(); ++i) {
    auto* control = static_cast<Window*>(canvas.getChildren().at(i));
    InvalidateRect(control->getHandle(), nullptr, TRUE);
    UpdateWindow(control->getHandle());
  }
  drainMessages();
  return orv::ui::rgbFromScreen(orv::ui::screenPixels());
}

// Lays the pages out left to right, then down. Five pages give 4 columns and (5 + 3) / 4 = 2 rows;
// with no pages the sheet is still one blank cell, as columns and rows are each held to at least
// 1.
bool writeSheet(const std::string& path, const std::vector<Page>& pages, std::string& error) {
  const int columns = std::min<int>(kColumns, std::max<int>(1, static_cast<int>(pages.size())));
  const int rows = (static_cast<int>(pages.size()) + columns - 1) / columns;
  const int w = columns * kPageWidth, h = std::max(1, rows) * (kPageHeight + kCaption);
  Image sheet(w, h, false);
  if (!sheet.hasPixels()) {
    error = "no memory for the sheet";
    return false;
  }
  sheet.fill(0x303030);
  SetBkMode(sheet.dc, TRANSPARENT);
  SetTextColor(sheet.dc, toColorRef(0xFFFFFF));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // With 4 columns, page index 5 falls in column 1 of row 1, one page width from the left and
    // one cell height down.
    const int left = static_cast<int>(i % columns) * kPageWidth;
    const int top = static_cast<int>(i / columns) * (kPageHeight + kCaption);
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        sheet.setPixel(left + x, top + y, pages[i].pixels[static_cast<std::size_t>(y) * kPageWidth + x]);
    std::u16string caption = orv::base::utf8ToWide(pages[i].path);
    TextOut(sheet.dc, left + 4, top + kPageHeight + 3, caption.c_str(), static_cast<int>(caption.size()));
  }
  // The captions are drawn through the sheet's dc, so the pixels are read back from the image
  // rather than assembled from the pages.
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb[static_cast<std::size_t>(y) * w + x] = sheet.pixelAt(x, y);
  return orv::ui::writePng(path, w, h, rgb, &error);
}

}  // namespace

CheckResult checkTree(const std::string& dir, const std::string& sheetPath, std::ostream& out, std::ostream& err) {
  CheckResult result;
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  if (ec || !fs::is_directory(root, ec)) {
    err << "vdgen: " << orv::base::shownText(dir) << " is not a folder\n";
    result.ok = false;
    return result;
  }
  // Pages and archives by folder, in path order.
  std::map<fs::path, std::vector<std::string>> pages, archives;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), root);
    // The match is exact, case included: a file ending in ".ZIP" is passed over.
    const std::string extension = it->path().extension().string();
    if (extension == ".properties") pages[relative.parent_path()].push_back(relative.filename().string());
    if (extension == ".zip") archives[relative.parent_path()].push_back(relative.filename().string());
  }
  orv::base::setDeviceRoot(root.string());
  orv::ui::startFace();
  orv::ui::useManualClock(0);
  orv::ui::resetRecords();
  setFixedPointFormat(12, 4);  // the renderer's format, as the game sets it

  Frame frame;
  if (!frame.create(0, 0, kPageWidth, kPageHeight)) {
    err << "vdgen: the screen cannot be opened\n";
    result.ok = false;
    return result;
  }
  drainMessages();
  std::vector<Page> drawn;
  for (auto& [folder, names] : pages) {
    // Directory iteration has no set order; sorting the names here, with the map ordering the
    // folders, keeps the report and the sheet the same from run to run.
    std::sort(names.begin(), names.end());
    const std::u16string deviceFolder = devicePath(folder);
    // Runs before the folder's pages load, and closeArchives follows its last page. A folder
    // without archives gets an empty list from the map, and archives in a folder without pages are
    // not registered.
    for (const std::string& zip : archives[folder])
      registerArchive(orv::base::utf8ToWide(zip).c_str(), deviceFolder.c_str());
    for (const std::string& name : names) {
      const std::string shown = orv::base::shownText((folder / name).generic_string());
      // Emptied for each page and read only after drawPage, so the count covers this page's
      // loading and drawing and no earlier page's boxes.
      orv::ui::clearMessageBoxLog();
      auto* canvas = new Canvas(u"page", 1.0f);
      frame.addChild(canvas, 0, 0, kPageWidth, kPageHeight);
      drainMessages();
      canvas->loadPage(deviceFolder.c_str(), orv::base::utf8ToWide(name).c_str(), true);
      Page page{shown, drawPage(*canvas)};
      const int objects = canvas->getProperties() ? canvas->getProperties()->size() : 0;
      const auto boxes = orv::ui::messageBoxLog();
      out << shown << ": " << objects << " objects, " << boxes.size() << (boxes.size() == 1 ? " box" : " boxes")
          << "\n";
      for (const auto& box : boxes)
        out << shown << ": box \"" << orv::base::shownText(box.caption) << "\": " << orv::base::shownText(box.text)
            << "\n";
      result.boxes += static_cast<int>(boxes.size());
      ++result.pages;
      drawn.push_back(std::move(page));
      // The queue is drained between destroy and delete, while the canvas object still exists for
      // any message left to it. The page's pixels were copied out before this.
      canvas->destroy();
      drainMessages();
      delete canvas;
    }
    closeArchives();
  }
  frame.destroy();
  drainMessages();
  // Message boxes leave ok as it is; a sheet that cannot be written clears it, with the counts of
  // pages and boxes kept.
  if (!sheetPath.empty()) {
    std::string error;
    if (!writeSheet(sheetPath, drawn, error)) {
      err << "vdgen: cannot write the sheet " << orv::base::shownText(sheetPath) << ": " << orv::base::shownText(error)
          << "\n";
      result.ok = false;
    }
  }
  return result;
}

}  // namespace vdgen
