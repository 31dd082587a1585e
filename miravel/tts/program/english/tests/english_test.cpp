// Installing the English rules: what is installed is exactly what missing() leaves out, and installing
// twice changes nothing.
#include "miravel/tts/program/english/english.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "miravel/tts/program/phases.h"

namespace miravel::tts {
namespace {

TEST(EnglishTest, InstallingLeavesOnlyTheProceduresNotBuiltAsStandIns) {
  installEnglishRules();
  std::vector<const ServiceEntry*> before = missing();
  for (const ServiceEntry* e : services()) {
    bool listed = std::find(before.begin(), before.end(), e) != before.end();
    EXPECT_NE(listed, e->installed()) << e->folder() << "/" << e->name();
  }
  installEnglishRules();
  EXPECT_EQ(missing(), before);
}

}  // namespace
}  // namespace miravel::tts
