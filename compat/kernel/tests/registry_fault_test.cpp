// The registry's save with each of its calls that write failing in turn, and the process killed at each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compat/base/savefile.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"

namespace {

namespace fs = std::filesystem;
namespace ts = orv::testsupport;

const std::u16string kKey = u"HKEY_CURRENT_USER\\Software\\Ranqor\\Settings";

class RegistryFault : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::kernel::registryReload();
  }
  std::string read(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

DWORD peek(const char16_t* name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!orv::kernel::registryPeekValue(kKey, name, &type, &data) || data.size() != 4) return ~0u;
  return static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
}

// A batch of two values, as a program saves its settings: whether it was saved.
bool saveBoth(DWORD value) {
  orv::kernel::RegistryBatch batch;
  HKEY key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Ranqor\\Settings", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool set = true;
  for (const char16_t* name : {u"Skills", u"Blitz"})
    set = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS && set;
  RegCloseKey(key);
  return batch.end() && set;
}

// Each call of a save of the registry that writes (the open, the writes, the sync, the link, the close, the
// rename, the folder's sync) failing in turn with each error of a failing disk, and the process killed at
// each: the file is then the old registry or the new one, whole, never a mix of the batch's values; a save
// that says it failed says why and leaves the old file and nothing of its own; a kill may leave its
// temporary file, which the next save clears; and the registry is never left locked.
TEST_F(RegistryFault, EverySaveCallFailingOrKilledLeavesTheOldOrTheNewRegistry) {
  ASSERT_TRUE(saveBoth(1));
  const std::string before = read(".registry");
  ts::WriteFault clean;
  clean.root = fs::canonical(root_).string();
  const ts::FaultedRun counted = ts::forkWithWriteFault(clean, [] { return saveBoth(2) ? 0 : 1; });
  ASSERT_EQ(counted.exitCode(), 0);
  ASSERT_FALSE(counted.calls.empty());
  ts::forEachWriteFault(clean, counted.calls, [&](const ts::WriteFault& fault, const std::string& where) {
    SCOPED_TRACE(where);
    std::ofstream(host(".registry"), std::ios::trunc) << before;
    orv::kernel::registryReload();
    bool saved = false;
    if (fault.kill) {
      EXPECT_TRUE(ts::forkWithWriteFault(fault, [] { return saveBoth(2) ? 0 : 1; }).killed());
    } else {
      ts::ArmedWriteFault armed(fault);
      saved = saveBoth(2);
      EXPECT_TRUE(saved || orv::kernel::registrySaveError().find("cannot be saved") != std::string::npos)
          << orv::kernel::registrySaveError();
    }
    orv::kernel::registryReload();
    ASSERT_EQ(orv::kernel::registryError(), "");
    const DWORD skills = peek(u"Skills"), blitz = peek(u"Blitz");
    EXPECT_EQ(skills, blitz);
    EXPECT_TRUE(skills == 1 || skills == 2) << skills;
    if (!fault.kill) {
      EXPECT_EQ(skills, saved ? 2u : 1u);
      EXPECT_EQ(names(), std::vector<std::string>{".registry"});
    }
    // The next save works (nothing is left locked) and clears what a killed one left.
    ASSERT_TRUE(saveBoth(3));
    EXPECT_EQ(names(), std::vector<std::string>{".registry"});
  });
}

}  // namespace
