// Test fixtures: a fresh device root per test and zip archives written with minizip at test time.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compat/base/devpath.h"
#include "testsupport/temp_root.h"

struct ZipMember {
  std::string name;
  std::string data;
  bool stored = false;    // kept uncompressed (so a test can damage its bytes at a known place)
  std::size_t zeros = 0;  // that many zero bytes after data (deflated as they are made, never held whole)
  long long claims = -1;  // when not -1, the unpacked size (32 bits) the archive says it has, whatever it is
};

namespace zipfixture {

// Sets the unpacked size the archive's entries for the member say (its local header and its central
// directory entry), in the archive's bytes.
inline void claimSize(std::string& zip, const std::string& name, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (const auto& [signature, nameAt, sizeAt] :
       {std::tuple{std::string("PK\x03\x04"), 30, 22}, std::tuple{std::string("PK\x01\x02"), 46, 24}}) {
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
      if (zip.compare(at + nameAt, name.size(), name) == 0) put32(at + sizeAt);
  }
}

}  // namespace zipfixture

// Writes a zip archive at a host path; false when minizip refuses.
inline bool writeZip(const std::string& hostPath, const std::vector<ZipMember>& members) {
  zipFile zf = zipOpen64(hostPath.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  for (const ZipMember& m : members) {
    zip_fileinfo info{};
    if (m.zeros) {
      // Made and deflated a part at a time, never held whole.
      if (zipOpenNewFileInZip64(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
          zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK)
        return zipClose(zf, nullptr), false;
      const std::string zeros(1 << 20, '\0');
      for (std::size_t left = m.zeros; left > 0;) {
        const std::size_t n = std::min(left, zeros.size());
        if (zipWriteInFileInZip(zf, zeros.data(), static_cast<unsigned>(n)) != ZIP_OK)
          return zipClose(zf, nullptr), false;
        left -= n;
      }
      zipCloseFileInZip(zf);
      continue;
    }
    int method = m.stored ? 0 : Z_DEFLATED;
    int level = m.stored ? 0 : Z_DEFAULT_COMPRESSION;
    if (zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) != ZIP_OK)
      return zipClose(zf, nullptr), false;
    if (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK)
      return zipClose(zf, nullptr), false;
    zipCloseFileInZip(zf);
  }
  if (zipClose(zf, nullptr) != ZIP_OK) return false;
  bool claimed = false;
  for (const ZipMember& m : members) claimed = claimed || m.claims >= 0;
  if (!claimed) return true;
  std::ifstream in(hostPath, std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const ZipMember& m : members)
    if (m.claims >= 0) zipfixture::claimSize(zip, m.name, static_cast<std::uint32_t>(m.claims));
  std::ofstream(hostPath, std::ios::binary) << zip;
  return true;
}

using orv::testsupport::TempRootTest;
