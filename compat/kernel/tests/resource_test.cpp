/*
 * Registers a two-entry resource table for the module that holds it, then looks entries up by
 * module, type and id, checking sizes, bytes and failed lookups.
 */
#include "compat/kernel/resource.h"

#include <gtest/gtest.h>

#include "compat/kernel/errors.h"

namespace {

const char kPicture[] = "picture bytes";
const char16_t kText[] = u"kbps.";
// Sizes are in bytes and leave out the terminator: 14 - 1 = 13 for the picture, (12 / 2 - 1) * 2 =
// 10 for the five UTF-16 units.
const orv::kernel::ResourceEntry kTable[] = {
    {2, 101, kPicture, sizeof kPicture - 1},
    {6, 1, kText, (sizeof kText / sizeof kText[0] - 1) * 2},
};

TEST(Resources, AreFoundByModuleTypeAndId) {
  HMODULE self = orv::kernel::moduleOfAddress(&kTable);
  ASSERT_NE(self, nullptr);
  orv::kernel::registerResources(self, kTable, 2);
  HRSRC bitmap = FindResource(self, MAKEINTRESOURCE(101), RT_BITMAP);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(SizeofResource(self, bitmap), 13u);
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(self, bitmap))), 13), "picture bytes");
  HRSRC text = FindResource(nullptr, MAKEINTRESOURCE(1), RT_STRING);  // null: the running program
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, text), 10u);

  // Id 101 is registered, but as a bitmap (type 2), so asking for it as a string must miss.
  EXPECT_EQ(FindResource(self, MAKEINTRESOURCE(101), RT_STRING), nullptr);
  // Read before the next lookup, which could overwrite the thread's last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResource(self, MAKEINTRESOURCE(102), RT_BITMAP), nullptr);
  EXPECT_EQ(FindResource(orv::kernel::moduleOfAddress(reinterpret_cast<const void*>(&GetLastError)),
                         MAKEINTRESOURCE(101), RT_BITMAP),
            nullptr)
      << "another module's resources are its own";
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

}  // namespace
