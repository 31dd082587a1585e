// What a registry call costs, counted in the allocations it makes and the bytes they take (a binary of its
// own: the counting allocation functions hold for the whole program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/kernel/registry.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/failing_alloc.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::TempRootTest;

class RegistryCost : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::kernel::registryReload();
  }
};

// Walks every key below `key` as a program would, a handle at each level: its sizes, its value "v", its
// subkeys by index, each opened from its parent. Answers how many keys it met.
std::size_t walk(HKEY key) {
  DWORD subKeys = 0, maxSubKey = 0, values = 0;
  EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  DWORD size = 0;
  if (values) {
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  }
  std::size_t met = 1;
  std::vector<WCHAR> name(maxSubKey + 1);
  for (DWORD i = 0; i < subKeys; ++i) {
    DWORD chars = maxSubKey + 1;
    EXPECT_EQ(RegEnumKeyEx(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key, name.data(), 0, 0, &sub), ERROR_SUCCESS);
    met += walk(sub);
    RegCloseKey(sub);
  }
  return met;
}

// A walk through a registry of deep keys costs each key the same, however deep it lies: a handle to a
// subkey holds its own name and finds its key without going down the path above it again. (A file of 120
// keys 300 levels deep, 73 KB, once took the fuzzer's walk more than 5 s: each call went down its key's
// path, and each handle held a copy of it.)
TEST_F(RegistryCost, AWalkThroughDeepKeysCostsEachKeyTheSame) {
  std::string text = "orvane registry 1\n";
  const std::string name(40, 'b');
  for (int chain = 0; chain < 20; ++chain) {
    text += "key HKEY_CURRENT_USER\\" + std::to_string(chain);
    for (int level = 1; level < 300; ++level) text += "\\" + name;
    text += "\nvalue 4 01000000 v\n";
  }
  writeHost(".registry", text + "end\n");
  orv::kernel::registryReload();
  ASSERT_EQ(orv::kernel::registryError(), "");
  const long before = orv::testsupport::allocationCount();
  const long long bytesBefore = orv::testsupport::bytesAllocated();
  const std::size_t keys = walk(HKEY_CURRENT_USER);
  const long made = orv::testsupport::allocationCount() - before;
  const long long bytes = orv::testsupport::bytesAllocated() - bytesBefore;
  EXPECT_EQ(keys, 1u + 20u * 300u);
  // A dozen allocations, some 700 bytes in all, for each key (its name, its handle, the device root's name);
  // a copy of its path would be 300 allocations, or 24 KB, at the bottom of each key.
  EXPECT_LT(made, static_cast<long>(keys) * 40) << made << " allocations for " << keys << " keys";
  EXPECT_LT(bytes, static_cast<long long>(keys) * 4000) << bytes << " bytes for " << keys << " keys";
}

// Reading a file of deep keys, and saving it again, costs each key the same however deep it lies: a key
// holds its own name, never its path. (The fuzzer's file of 136 keys 300 levels deep, 83 KB; reading it
// once cost each key a copy of the path above it.)
TEST_F(RegistryCost, AReadAndASaveOfDeepKeysCostEachKeyTheSame) {
  std::string text = "orvane registry 1\n";
  for (int chain = 0; chain < 136; ++chain) {
    text += "key HKCU\\" + std::to_string(chain);
    for (int level = 1; level < 300; ++level) text += "\\b";
    text += "\n";
  }
  writeHost(".registry", text + "end\n");
  const std::size_t keys = 136 * 300;
  orv::kernel::registryReload();
  long before = orv::testsupport::allocationCount();
  long long bytesBefore = orv::testsupport::bytesAllocated();
  ASSERT_EQ(orv::kernel::registryError(), "");
  const long read = orv::testsupport::allocationCount() - before;
  const long long readBytes = orv::testsupport::bytesAllocated() - bytesBefore;
  // Two allocations, some 400 bytes, for each key (the key and its place among its parent's subkeys).
  EXPECT_LT(read, static_cast<long>(keys) * 8) << read << " allocations for " << keys << " keys";
  EXPECT_LT(readBytes, static_cast<long long>(keys) * 1000) << readBytes << " bytes for " << keys << " keys";

  before = orv::testsupport::allocationCount();
  bytesBefore = orv::testsupport::bytesAllocated();
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"saved", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  const long saved = orv::testsupport::allocationCount() - before;
  const long long savedBytes = orv::testsupport::bytesAllocated() - bytesBefore;
  EXPECT_LT(saved, static_cast<long>(keys) * 4) << saved << " allocations for " << keys << " keys";
  EXPECT_LT(savedBytes, static_cast<long long>(text.size()) * 8) << savedBytes << " bytes for " << text.size();
  // One line for each deep key, as it was read, with the root's name written out (13 characters more).
  EXPECT_LT(readHost(".registry").size(), text.size() + 136 * 13 + 100);
}

}  // namespace
