/*
 * Checks that opening and closing input report success as 1, and that a key map given as text
 * replaces default keys.
 */
#include <gtest/gtest.h>

#include "compat/gx/gx.h"

TEST(Gx, DefaultKeysCanBeRemappedAndInputOpensAndCloses) {
  orv::gx::reset();
  EXPECT_EQ(GXCloseInput(), 0);  // not open
  EXPECT_EQ(GXOpenInput(), 1);
  EXPECT_TRUE(orv::gx::inputOpen());
  GXKeyList k = GXGetDefaultKeys(GX_NORMALKEYS);
  EXPECT_EQ(k.vkUp, 0x26);
  EXPECT_EQ(k.vkStart, 0x86);
  std::string error;
  EXPECT_TRUE(orv::gx::setKeyMap("start=0x0D,a=65", &error)) << error;
  // k is a copy made before the remapping, so it is fetched again.
  k = GXGetDefaultKeys(GX_NORMALKEYS);
  EXPECT_EQ(k.vkStart, 0x0D);
  EXPECT_EQ(k.vkA, 65);
  // The map did not name up, so its default stays.
  EXPECT_EQ(k.vkUp, 0x26);
  EXPECT_FALSE(orv::gx::setKeyMap("jump=3", &error));
  EXPECT_EQ(error, "bad key map entry 'jump=3'");
  EXPECT_EQ(GXCloseInput(), 1);
  EXPECT_FALSE(orv::gx::inputOpen());
}
