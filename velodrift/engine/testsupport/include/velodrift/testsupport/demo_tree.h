// The demo tree: pages that use every kind of page object, two pages joined by hyperlinks and a
// check-box group page, with the pictures, models, sounds and archive they name, all made here.
// The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velodrift/resgen/files.h"

namespace velodrift::testsupport {

// The folder of the demo tree below the output folder, and its pages.
inline constexpr const char* kDemoFolder = "demo";
inline constexpr const char* kDemoPage = "demo.properties";
inline constexpr const char* kCheckboxPage = "checkbox.properties";
inline constexpr const char* kLinkPageA = "link_a.properties";
inline constexpr const char* kLinkPageB = "link_b.properties";
// The archive of the tree; the files in it are not written beside it.
inline constexpr const char* kDemoArchive = "models.zip";

struct DemoFile {
  std::string name;  // inside the demo folder
  std::string data;
  bool archived = false;  // kept in the archive, not as a file of its own
};

// Every file of the tree, in a fixed order.
std::vector<DemoFile> demoFiles(std::uint32_t seed);

// Writes the tree into outDir/demo (made when missing); false with a reason when a file cannot be
// written. Files already there are replaced.
bool writeDemoTree(const std::string& outDir, std::uint32_t seed, std::string& error);

// Where the check-box page puts its boxes (page coordinates of their top-left corners, 24 x 24),
// and its hyperlink (centre), for those who drive the page.
struct CheckboxPageLayout {
  int boxX = 40;
  int boxY[3] = {80, 130, 180};
  int boxSize = 24;
  int linkX = 63;
  int linkY = 292;
};

}  // namespace velodrift::testsupport
