/*
 * Takes a file through writing, reading, emptying and removal below a temporary device root, and
 * checks that calls that can't succeed say so.
 */
#include "compat/mfc/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "compat/base/devpath.h"

TEST(CFile, WriteReadRemoveOnTheDevice) {
  // The process id keeps test processes that run at once out of each other's folder.
  auto root = std::filesystem::temp_directory_path() / ("mfc-file-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "Docs");
  orv::base::setDeviceRoot(root.string());
  {
    CFile f;
    ASSERT_TRUE(f.Open(u"\\Docs\\a.txt", CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(f.Write("hello", 5));
  }
  std::string bytes;
  ASSERT_TRUE(CFile::ReadAll(u"\\DOCS\\A.TXT", bytes));  // names are found ignoring case
  EXPECT_EQ(bytes, "hello");
  {
    CFile f;
    ASSERT_TRUE(f.Open(u"\\Docs\\a.txt", CFile::modeCreate | CFile::modeWrite));  // truncates
  }
  ASSERT_TRUE(CFile::ReadAll(u"\\Docs\\a.txt", bytes));
  EXPECT_EQ(bytes, "");
  CFile missing;
  EXPECT_FALSE(missing.Open(u"\\Docs\\none.txt", CFile::modeRead));
  // Nothing is open here, so Read returns 0 without touching the buffer.
  EXPECT_EQ(missing.Read(&bytes[0], 0), 0u);
  EXPECT_FALSE(CFile::ReadAll(u"\\..\\etc\\passwd", bytes));  // never above the root
  EXPECT_TRUE(CFile::Remove(u"\\Docs\\a.txt"));
  // The first call removed the file, so the second finds nothing to delete.
  EXPECT_FALSE(CFile::Remove(u"\\Docs\\a.txt"));
  std::filesystem::remove_all(root);
}
