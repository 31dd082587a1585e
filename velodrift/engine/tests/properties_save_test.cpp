// A properties file's save (the settings, the menu's choices and the scores are saved through it) with
// each of its write calls failing in turn (a full disk, a failing one, a file too large) and killed at
// each: the file is the old one or the new one, never a part, and a save that failed says so and leaves
// the old one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "compat/base/codepage.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/strings.h"

using namespace velodrift::engine;

namespace {

namespace ts = orv::testsupport;

using PropertiesSave = ts::TempRootTest;

TEST_F(PropertiesSave, APropertiesSaveFailingOrKilledAtAnyWriteLeavesTheOldFileOrTheNew) {
  mkdirs("game");
  writeHost("game/racescore.properties", "-1 = track:Ring, racer:Alice, time:61.5\n");
  const std::string before = readHost("game/racescore.properties");
  auto save = [] {
    Properties p;
    p.setFile(u"\\game\\", u"racescore.properties");
    for (int i = 0; i < 500; ++i)
      freeString(p.put(newString(orv::base::utf8ToWide(std::to_string(i)).c_str()),
                       newString(u"track:Hills, racer:Bob, time:70.25")));
    return p.save();
  };
  ts::WriteFault clean;
  clean.root = std::filesystem::canonical(host("game")).string();
  const auto calls = ts::forkWithWriteFault(clean, [&] { return save() ? 0 : 1; }).calls;
  ASSERT_GE(calls.size(), 5u);
  const std::string after = readHost("game/racescore.properties");
  ASSERT_NE(after, before);
  ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
    writeHost("game/racescore.properties", before);
    bool saved = false;
    if (fault.kill) {
      EXPECT_TRUE(ts::forkWithWriteFault(fault, [&] { return save() ? 0 : 1; }).killed()) << where;
    } else {
      ts::ArmedWriteFault armed(fault);
      saved = save();
    }
    const std::string now = readHost("game/racescore.properties");
    EXPECT_TRUE(now == before || now == after) << where << ": " << now.size() << " bytes";
    if (!fault.kill) {
      EXPECT_EQ(now == after, saved) << where;
    }
  });
}

}  // namespace
