// Test fixtures: a fresh device root per test and zip archives written with minizip at test time.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "compat/base/devpath.h"
#include "testsupport/temp_root.h"

struct ZipMember {
  std::string name;
  std::string data;
  bool stored = false;  // kept uncompressed (so a test can damage its bytes at a known place)
};

// Writes a zip archive at a host path; false when minizip refuses.
inline bool writeZip(const std::string& hostPath, const std::vector<ZipMember>& members) {
  zipFile zf = zipOpen64(hostPath.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  for (const ZipMember& m : members) {
    zip_fileinfo info{};
    int method = m.stored ? 0 : Z_DEFLATED;
    int level = m.stored ? 0 : Z_DEFAULT_COMPRESSION;
    if (zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) != ZIP_OK)
      return zipClose(zf, nullptr), false;
    if (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK)
      return zipClose(zf, nullptr), false;
    zipCloseFileInZip(zf);
  }
  return zipClose(zf, nullptr) == ZIP_OK;
}

using orv::testsupport::TempRootTest;
