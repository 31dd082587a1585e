#include <unistd.h>

#include <fstream>

#include "compat/base/codepage.h"
#include "compat/kernel/kernel.h"
#include "compat/kernel/module.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::TempRootTest;

std::string programFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

class Modules : public TempRootTest {};

TEST_F(Modules, LoadLookUpAndFree) {
  // "OrvTestMod.dll" is found beside the program as liborvtestmod.so.
  HMODULE m = LoadLibrary(u"OrvTestMod.dll");
  ASSERT_NE(m, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "OrvTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // The plug-in shares this process's kernel: it finds the event created here by name.
  HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, u"orv-module-test");
  auto signal = reinterpret_cast<BOOL (*)(LPCWSTR)>(GetProcAddress(m, "OrvTestSignal"));
  ASSERT_NE(signal, nullptr);
  EXPECT_TRUE(signal(u"orv-module-test"));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  CloseHandle(ev);

  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Modules, PathsAndMissingLibraries) {
  std::string built = programFolder() + "/liborvtestmod.so";
  // A host path, written with backslashes after the first slash.
  std::string hostPath = programFolder() + "\\liborvtestmod.so";
  HMODULE m = LoadLibraryA(hostPath.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));

  // A device path with a drive letter, found as lib<name>.so under the device root, ignoring case.
  mkdir((root_ + "/Plugins").c_str(), 0755);
  {
    std::ifstream in(built, std::ios::binary);
    std::ofstream out(root_ + "/Plugins/libplug.so", std::ios::binary);
    out << in.rdbuf();
  }
  m = LoadLibrary(u"C:\\PLUGINS\\Plug.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "OrvTestAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));

  for (LPCWSTR missing : {u"Nope.dll", u"\\Plugins\\Nope.dll", u"/nowhere/x.so", u"", u"\\..\\..\\lib\\libc.so.6"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(missing), nullptr) << orv::base::wideToUtf8(missing);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  EXPECT_NE(GetModuleHandle(nullptr), nullptr);
}

}  // namespace
