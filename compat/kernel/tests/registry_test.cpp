#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/kernel/kernel.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::TempRootTest;

const char16_t kMiravel[] = u"SOFTWARE\\Apps\\Orvane Orvane Miravel";

class Registry : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::kernel::registryReload();
  }
};

std::u16string queryString(HKEY key, LPCWSTR name, LONG* result = nullptr) {
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  if (result) *result = r;
  if (r != ERROR_SUCCESS) return u"<missing>";
  std::vector<BYTE> buf(size + 2, 0);
  r = RegQueryValueEx(key, name, nullptr, &type, buf.data(), &size);
  if (result) *result = r;
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()));
}

LONG setString(HKEY key, LPCWSTR name, const std::u16string& text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
}

// A key path of `levels` names of `name` below the root given, as a key line writes it.
std::string deepPath(const std::string& root, std::size_t levels, const std::string& name) {
  std::string path = root;
  for (std::size_t i = 0; i < levels; ++i) path += "\\" + name;
  return path;
}

// A registry file of one key per line and one value per line, as `lines` give them.
std::string registryFile(const std::string& lines) { return "orvane registry 1\n" + lines + "end\n"; }

// `count` lines made by `line` from their number, zero-padded to five digits.
std::string numberedLines(std::size_t count, const std::function<std::string(const std::string&)>& line) {
  std::string out;
  char number[24];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%05zu", i);
    out += line(number);
  }
  return out;
}

TEST_F(Registry, CreateSetQueryAndErrors) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(setString(key, u"sTimeout", u"2000"), ERROR_SUCCESS);
  DWORD blitz = 25;
  EXPECT_EQ(RegSetValueEx(key, u"Blitz", 0, REG_DWORD, reinterpret_cast<BYTE*>(&blitz), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Names are found ignoring case.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\apps\\ORVANE orvane MIRAVEL", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(queryString(key, u"STIMEOUT"), u"2000");
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueEx(key, u"sTimeout", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 10u);  // UTF-16 with its terminating zero
  BYTE small[4];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, u"sTimeout", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  DWORD value = 0;
  size = 4;
  EXPECT_EQ(RegQueryValueEx(key, u"blitz", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 25u);
  EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteValue(key, u"Blitz"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, u"Blitz"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, nullptr, 0, 0, nullptr, &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // Deleting the key invalidates open handles to it.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, u"sTimeout", nullptr, &type, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, 0, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registry, EnumerationAndInfo) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (LPCWSTR sub : {u"Zulu", u"alpha", u"Mike\\Deeper"}) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyEx(key, sub, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  setString(key, u"second", u"2");
  setString(key, u"first", u"1");
  std::vector<std::u16string> keys, values;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD chars = 64;
    LONG r = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(chars, std::u16string(name).size());
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"Mike", u"Zulu"}));
  for (DWORD i = 0;; ++i) {
    DWORD chars = 64, type = 0;
    LONG r = RegEnumValue(key, i, name, &chars, nullptr, &type, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    values.push_back(name);
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"second", u"first"}));  // creation order
  DWORD chars = 3;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD subKeys = 0, maxSub = 0, nValues = 0, maxName = 0, maxData = 0;
  EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &nValues, &maxName, &maxData,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(nValues, 2u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(key);
}

TEST_F(Registry, NarrowFormsConvertText) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn", 0, nullptr, 0,
                            KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char format[] = "Sonvex 8:132000, 352000";
  EXPECT_EQ(RegSetValueExA(key, "SupportedFormat0", 0, REG_SZ, reinterpret_cast<const BYTE*>(format), sizeof format),
            ERROR_SUCCESS);
  char buf[260];
  DWORD size = sizeof buf, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "supportedformat0", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof format);
  EXPECT_STREQ(buf, format);
  // Stored as wide text, as the wide calls see it.
  EXPECT_EQ(queryString(key, u"SupportedFormat0"), u"Sonvex 8:132000, 352000");
  RegCloseKey(key);
}

TEST_F(Registry, SeededOddValuesAreReturnedAsStored) {
  const std::u16string path = u"HKLM\\SOFTWARE\\Apps\\Orvane Orvane Miravel";
  EXPECT_EQ(orv::kernel::registrySeedString(path, u"sTryAgainText", u"Again", false), ERROR_SUCCESS);
  EXPECT_EQ(orv::kernel::registrySeedDword(path, u"sTimeout", 1500), ERROR_SUCCESS);  // wrong type
  EXPECT_EQ(
      orv::kernel::registrySeedValue(u"HKEY_CURRENT_USER\\Software\\Ranqor\\Settings", u"Skills", REG_DWORD, {1, 2}),
      ERROR_SUCCESS);  // too short
  EXPECT_EQ(orv::kernel::registrySeedValue(u"HKEY_NOWHERE\\x", u"v", REG_DWORD, {}), ERROR_BADKEY);

  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, 0, &key), ERROR_SUCCESS);
  BYTE buf[32];
  std::memset(buf, 0xEE, sizeof buf);
  DWORD type = 0, size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, u"sTryAgainText", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 10u);  // no terminator
  EXPECT_EQ(buf[10], 0xEE);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, u"sTimeout", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  RegCloseKey(key);

  DWORD peekType = 0;
  std::vector<BYTE> bytes;
  EXPECT_TRUE(orv::kernel::registryPeekValue(u"hkcu\\software\\ranqor\\settings", u"skills", &peekType, &bytes));
  EXPECT_EQ(peekType, REG_DWORD);
  EXPECT_EQ(bytes, (std::vector<BYTE>{1, 2}));
  EXPECT_TRUE(orv::kernel::registryKeyExists(u"HKEY_CURRENT_USER\\Software\\Ranqor"));
  EXPECT_FALSE(orv::kernel::registryKeyExists(u"HKEY_CURRENT_USER\\Software\\Nothing"));
}

// The child half of the restart test: when this program is started by that test, it checks what
// the parent wrote, adds a value and leaves before any test runs.
int runChild() {
  orv::base::setDeviceRoot(std::getenv("ORV_REGISTRY_ROOT"));
  HKEY key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, 0, &key) != ERROR_SUCCESS) return 2;
  if (queryString(key, u"sSkinFile") != u"caf\u00e9 \u20ac 100% \"quoted\"") return 3;
  if (queryString(key, u"") != u"default value") return 4;
  DWORD type = 0, size = 0;
  BYTE bin[8];
  size = sizeof bin;
  if (RegQueryValueEx(key, u"line\nbreak", nullptr, &type, bin, &size) != ERROR_SUCCESS || type != REG_BINARY ||
      size != 3 || bin[2] != 0xFF)
    return 5;
  if (RegQueryValueEx(key, u"empty", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size != 0) return 6;
  if (setString(key, u"fromChild", u"yes") != ERROR_SUCCESS) return 7;
  RegCloseKey(key);
  return 0;
}

const char16_t kShared[] = u"Software\\Shared";

DWORD queryDword(HKEY key, LPCWSTR name) {
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return ~0u;
  return value;
}

// A writer of the tests of processes that share the registry: counts from 1 to `times` in its own value
// of one key, and in a batch of two more values beside it ("<name>.a", "<name>.b"), each change made by
// a call of its own as a program makes it.
int runWriter(const std::string& name, int times) {
  const std::u16string own = orv::base::utf8ToWide(name);
  for (DWORD n = 1; n <= static_cast<DWORD>(times); ++n) {
    HKEY key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kShared, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) return 2;
    if (RegSetValueEx(key, own.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) != ERROR_SUCCESS) return 3;
    orv::kernel::RegistryBatch batch;
    for (const char16_t* end : {u".a", u".b"})
      if (RegSetValueEx(key, (own + end).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) != ERROR_SUCCESS)
        return 4;
    RegCloseKey(key);
    if (!batch.end()) return 5;
  }
  return 0;
}

const bool g_isChild = [] {
  if (const char* writer = std::getenv("ORV_REGISTRY_WRITER")) {
    orv::base::setDeviceRoot(std::getenv("ORV_REGISTRY_ROOT"));
    _exit(runWriter(writer, std::atoi(std::getenv("ORV_REGISTRY_TIMES"))));
  }
  if (!std::getenv("ORV_REGISTRY_CHILD")) return false;
  _exit(runChild());
}();

// Starts this program as a writer of the registry in `root` (see runWriter).
pid_t startWriter(const std::string& root, const std::string& name, int times) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ORV_REGISTRY_WRITER", name.c_str(), 1);
    setenv("ORV_REGISTRY_ROOT", root.c_str(), 1);
    setenv("ORV_REGISTRY_TIMES", std::to_string(times).c_str(), 1);
    execl("/proc/self/exe", "registry-writer", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The registry is one store for every program: a value another process saved is read at once, without
// this one reading the file again on purpose, and a change this process makes afterwards keeps it.
TEST_F(Registry, AValueAnotherProcessSavedIsReadAtOnceAndKept) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kShared, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(setString(key, u"mine", u"1"), ERROR_SUCCESS);
  EXPECT_EQ(queryDword(key, u"other"), ~0u);
  ASSERT_EQ(waitFor(startWriter(root_, "other", 3)), 0);
  EXPECT_EQ(queryDword(key, u"other"), 3u) << "the other process's save is not seen";
  EXPECT_EQ(queryDword(key, u"other.b"), 3u);
  ASSERT_EQ(setString(key, u"mine", u"2"), ERROR_SUCCESS);
  ASSERT_EQ(waitFor(startWriter(root_, "third", 1)), 0);
  EXPECT_EQ(queryString(key, u"mine"), u"2");
  RegCloseKey(key);
  orv::kernel::registryReload();
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kShared, 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(queryDword(key, u"other"), 3u);
  EXPECT_EQ(queryDword(key, u"third.a"), 1u);
  EXPECT_EQ(queryString(key, u"mine"), u"2");
  RegCloseKey(key);
}

// Processes that change values of one key at once, one value at a time and in batches, lose none of
// each other's changes: each one's last value is in the file at the end, and so are this process's own,
// made meanwhile through a handle it opened before they started.
TEST_F(Registry, ProcessesChangingOneKeyAtOnceLoseNoChange) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kShared, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  constexpr int kTimes = 20;
  const char* names[] = {"w1", "w2", "w3", "w4"};
  std::vector<pid_t> writers;
  for (const char* name : names) writers.push_back(startWriter(root_, name, kTimes));
  for (DWORD n = 1; n <= kTimes; ++n)
    ASSERT_EQ(RegSetValueEx(key, u"parent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
  for (pid_t pid : writers) EXPECT_EQ(waitFor(pid), 0);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::u16string own = orv::base::utf8ToWide(name);
    EXPECT_EQ(queryDword(key, own.c_str()), static_cast<DWORD>(kTimes));
    EXPECT_EQ(queryDword(key, (own + u".a").c_str()), static_cast<DWORD>(kTimes));
    EXPECT_EQ(queryDword(key, (own + u".b").c_str()), static_cast<DWORD>(kTimes));
  }
  EXPECT_EQ(queryDword(key, u"parent"), static_cast<DWORD>(kTimes));
  RegCloseKey(key);
}

// A save killed after its temporary file was named and before it took the file's place leaves that file;
// the next save clears it, and a file of another name is left alone.
TEST_F(Registry, WhatAKilledSaveLeftIsClearedByTheNextSave) {
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"first", u"1"), ERROR_SUCCESS);
  const std::string left = "..registry.4d2a1b2c3.part", other = ".registry.notes";
  writeHost(left, "orvane registry 1\nkey HKEY_CURRENT_USER\nvalue 1 31 half");
  writeHost(other, "kept");
  orv::kernel::registryReload();
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"second", u"2"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/" + left));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/" + other));
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, u"first"), u"1");
}

// A change that leaves the registry as it was (a program storing the values it read at its start) writes
// nothing: the file is the one that was there, untouched; a real change replaces it.
TEST_F(Registry, AChangeToWhatIsStoredWritesNothing) {
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"kept", u"1"), ERROR_SUCCESS);
  const std::string file = root_ + "/.registry";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ::timespec old[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  orv::kernel::registryReload();
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"kept", u"1"), ERROR_SUCCESS);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1);
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"kept", u"2"), ERROR_SUCCESS);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_mtim.tv_sec, 1);
  orv::kernel::registryReload();
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, u"kept"), u"2");
}

TEST_F(Registry, SurvivesARestartOfTheProcess) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(setString(key, u"sSkinFile", u"caf\u00e9 \u20ac 100% \"quoted\""), ERROR_SUCCESS);
  EXPECT_EQ(setString(key, nullptr, u"default value"), ERROR_SUCCESS);
  const BYTE bin[] = {0, 1, 0xFF};
  EXPECT_EQ(RegSetValueEx(key, u"line\nbreak", 0, REG_BINARY, bin, 3), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, u"empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ORV_REGISTRY_CHILD", "1", 1);
    setenv("ORV_REGISTRY_ROOT", root_.c_str(), 1);
    execl("/proc/self/exe", "registry-child", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the fresh process did not read back what was written (step "
                                    << WEXITSTATUS(status) << ")";

  // And what the child wrote is here after this process reads the file again.
  orv::kernel::registryReload();
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(queryString(key, u"fromChild"), u"yes");
  RegCloseKey(key);
}

TEST_F(Registry, CorruptFileIsReportedAndNeverReplaced) {
  const std::string good = "orvane registry 1\nkey HKEY_CURRENT_USER\\Software\\X\nvalue 4 01000000 v\nend\n";
  struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"not a registry\n", "not a registry file"},
      {"", "empty file"},
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\Software\\X\nvalue 4 01000000 v\n", "truncated"},
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue 4 0100000 v\nend\n", "odd number"},
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue 4 zz000000 v\nend\n", "bad hex"},
      {"orvane registry 1\nvalue 4 01000000 v\nend\n", "outside a key"},
      {"orvane registry 1\nkey HKEY_ELSEWHERE\\X\nend\n", "bad key path"},
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue four 01 v\nend\n", "bad value type"},
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue 4 01 v\nvalue 4 02 V\nend\n", "listed twice"},
      // A value listed again after two others: the refusal empties the store, so the check stops there.
      {"orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue 4 01 a\nvalue 4 02 b\nvalue 4 03 A\nend\n", "listed twice"},
      {"orvane registry 1\ngarbage\nend\n", "unknown line"},
      // Names with a zero byte, which no call could name.
      {std::string("orvane registry 1\nkey HKEY_CURRENT_USER\\X") + '\0' + "Y\nend\n", "bad key path"},
      {std::string("orvane registry 1\nkey HKEY_CURRENT_USER\\X\nvalue 4 01 v") + '\0' + "w\nend\n", "bad value name"},
      {good + "more\n", "after the end"},
      // A key or value past the sizes a registry allows, read no further: 20,000 levels once cost 1.6 GB.
      {registryFile("key " + deepPath("HKEY_LOCAL_MACHINE", 513, "a") + "\n"),
       "is corrupt at line 2: a key path deeper than 512 levels"},
      {registryFile("key " + deepPath("HKEY_LOCAL_MACHINE", 20000, "a") + "\n"),
       "is corrupt at line 2: a key path deeper than 512 levels"},
      {registryFile("key HKCU\\Software\\" + std::string(256, 'k') + "\n"),
       "is corrupt at line 2: a key name longer than 255 characters"},
      {registryFile("key HKCU\\X\nkey " + deepPath("HKCU", 129, std::string(254, 'k')) + "\n"),
       "is corrupt at line 3: a key path longer than 32767 characters"},
      {registryFile("key HKCU\\X\nvalue 4 01000000 " + std::string(16384, 'n') + "\n"),
       "is corrupt at line 3: a value name longer than 16383 characters"},
      {registryFile("key HKCU\\X\nvalue 3 " + std::string((2u << 20) + 2, 'a') + " big\n"),
       "is corrupt at line 3: value data of more than 1 MiB"},
      {registryFile("key HKCU\\X\nvalue 3 abc odd\n"), "is corrupt at line 3: odd number of hex digits"},
      // More keys or values than a registry may hold, which would take memory out of all proportion.
      {registryFile(numberedLines(65537, [](const std::string& n) { return "key HKCU\\K" + n + "\n"; })),
       "holds more than 65536 keys"},
      {registryFile("key HKCU\\X\n" +
                    numberedLines(65537, [](const std::string& n) { return "value 4 - v" + n + "\n"; })),
       "holds more than 65536 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    writeHost(".registry", c.text);
    orv::kernel::registryReload();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\X", 0, 0, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(setString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_BADDB);
    EXPECT_EQ(orv::kernel::registrySeedDword(u"HKCU\\Software\\X", u"v", 2), ERROR_BADDB);
    std::string error = orv::kernel::registryError();
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(orv::kernel::registryFilePath()), std::string::npos) << error;
    EXPECT_EQ(readHost(".registry"), c.text);  // untouched
  }
  // A sound file is used again once it is back.
  writeHost(".registry", good);
  orv::kernel::registryReload();
  EXPECT_EQ(orv::kernel::registryError(), "");
  HKEY key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\x", 0, 0, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A link that leads nowhere holds no registry: the registry is empty, and its first save puts the file
// in the link's place (nothing is made where the link led).
TEST_F(Registry, ALinkToNothingIsNoRegistryAndASaveTakesItsPlace) {
  orv::testsupport::TempFolder outside;
  const std::string path = orv::kernel::registryFilePath();
  ASSERT_EQ(symlink((outside.path() + "/registry").c_str(), path.c_str()), 0);
  orv::kernel::registryReload();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(setString(key, u"v", u"x"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(orv::kernel::registryError(), "");
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(lstat((outside.path() + "/registry").c_str(), &st), 0);
}

// A folder where the file belongs is said as such (read as a file, it looks empty) and left alone.
TEST_F(Registry, AFolderInTheFilesPlaceIsNamedAndKept) {
  const std::string path = orv::kernel::registryFilePath();
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  orv::kernel::registryReload();
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_BADDB);
  const std::string error = orv::kernel::registryError();
  EXPECT_NE(error.find("\"" + path + "\" is a folder"), std::string::npos) << error;
  EXPECT_EQ(error.find("empty"), std::string::npos) << error;
  struct stat st {};
  EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  rmdir(path.c_str());
}

// Only a regular file is read, and never through a link: a named pipe (which would wait for a writer for
// ever) and a link (to the zero device, one line without end, or to a registry outside the root) are
// refused at once, named, and left in place; so is a line longer than the bound in a regular file. Each
// refusal is said once.
TEST_F(Registry, OnlyARegularFileWithBoundedLinesIsRead) {
  const std::string path = orv::kernel::registryFilePath();
  orv::testsupport::TempFolder outside;
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "is a named pipe, not a file"},
      {"a link to the zero device", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
       "is a symbolic link, which is never followed"},
      // A link is never followed, even to a registry that would read well.
      {"a link to a whole registry outside the root",
       [&] {
         std::ofstream(outside.path() + "/registry") << "orvane registry 1\nkey HKCU\\Software\\Outside\nend\n";
         ASSERT_EQ(symlink((outside.path() + "/registry").c_str(), path.c_str()), 0);
       },
       "is a symbolic link, which is never followed"},
      {"a line over 4 MiB",
       [&] { writeHost(".registry", "orvane registry 1\nkey HKCU\\" + std::string((4u << 20) + 1, 'x') + "\nend\n"); },
       "is corrupt at line 2: a line longer than 4 MiB"},
      {"a last line over 4 MiB without its end",
       [&] { writeHost(".registry", "orvane registry 1\n" + std::string((4u << 20) + 1, 'x')); },
       "is corrupt at line 2: a line longer than 4 MiB"},
      // Refused before any of it is read: 100 MB of registry would take seconds and far more memory.
      {"a file over 16 MiB",
       [&] {
         writeHost(".registry", "orvane registry 1\nkey HKCU\\Software\\Z\n");
         ASSERT_EQ(truncate(path.c_str(), 100'000'000), 0);
       },
       "holds more than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(path.c_str());
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    orv::kernel::registryReload();
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(setString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_BADDB);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string error = orv::kernel::registryError();
    EXPECT_NE(error.find("\"" + path + "\" " + c.reason), std::string::npos) << error;
    std::size_t times = 0;
    for (std::size_t at = said.find(error); at != std::string::npos; at = said.find(error, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << said;
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  unlink(path.c_str());
  // A line just within the bound is read.
  writeHost(".registry",
            "orvane registry 1\nkey HKCU\\Software\\Y\nvalue 3 " + std::string(2u << 20, 'a') + " big\nend\n");
  orv::kernel::registryReload();
  EXPECT_EQ(orv::kernel::registryError(), "");
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_TRUE(orv::kernel::registryPeekValue(u"HKCU\\Software\\Y", u"big", &type, &data));
  EXPECT_EQ(data.size(), 1u << 20);
}

// A change beyond the sizes a registry allows is refused, so that no save writes a line the next start
// would refuse; the sizes themselves are taken.
TEST_F(Registry, ChangesBeyondTheRegistrysSizesAreRefused) {
  const std::u16string longest(255, u'k'), tooLong(256, u'k');
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, longest.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::u16string deep;
  while (deep.size() < 32767) deep += longest + u"\\";
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, deep.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // 512 names below the root at most, counted from the root whatever key the path starts from.
  std::u16string levels;
  for (int i = 0; i < 511; ++i) levels += u"a\\";
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"a", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  HKEY deepest = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, (levels + u"b").c_str(), 0, nullptr, 0, 0, nullptr, &deepest, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(key, levels.c_str(), 0, nullptr, 0, 0, nullptr, &deepest, nullptr), ERROR_SUCCESS);
  RegCloseKey(deepest);
  RegCloseKey(key);
  const std::vector<BYTE> most(1u << 20, 0x41), more((1u << 20) + 1, 0x41);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"data", 0, REG_BINARY, most.data(), static_cast<DWORD>(most.size())),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"more", 0, REG_BINARY, more.data(), static_cast<DWORD>(more.size())),
            ERROR_INVALID_PARAMETER);
  const std::u16string name(16383, u'\u00e9'), longerName(16384, u'n');
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, longerName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_INVALID_PARAMETER);
  // What was taken is read again by a new process.
  orv::kernel::registryReload();
  EXPECT_EQ(orv::kernel::registryError(), "");
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_TRUE(orv::kernel::registryPeekValue(u"HKCU", u"data", &type, &data));
  EXPECT_EQ(data, most);
  EXPECT_FALSE(orv::kernel::registryPeekValue(u"HKCU", u"more", &type, &data));
}

// A registry at every size it may hold is read whole, and a change writes it back as it was read: a key 512
// levels deep, a key path of 32767 characters, a key name of 255, a value name of 16383, value data of
// 1 MiB, 65,536 keys and 65,536 values. A deep key is written as its one line, never as a line for every
// key above it. A change that would hold one key or value more is refused and the file kept.
TEST_F(Registry, ARegistryAtItsLimitsIsReadAndWrittenBackAsItWasRead) {
  const std::string deepest = deepPath("HKEY_CURRENT_USER", 512, std::string(62, 'a'));
  const std::string longest = deepPath("HKEY_CURRENT_USER", 127, std::string(255, 'b')) + "\\" + std::string(237, 'c');
  ASSERT_EQ(longest.size(), 32767u);
  std::string valueName;
  for (int i = 0; i < 16383; ++i) valueName += "\xc3\xa9";
  const std::string longestName(255, 'z');
  // 512 + 128 keys in the two deep paths, K, and K's subkeys: 65,536; 2 values and K's: 65,536.
  const std::string text =
      registryFile("key " + deepest + "\nvalue 3 " + std::string(2u << 20, 'f') + " " + valueName + "\nkey " + longest +
                   "\nvalue 4 01000000 deep\nkey HKEY_CURRENT_USER\\K\n" +
                   numberedLines(65534, [](const std::string& n) { return "value 4 - v" + n + "\n"; }) +
                   numberedLines(64894, [](const std::string& n) { return "key HKEY_CURRENT_USER\\K\\" + n + "\n"; }) +
                   "key HKEY_CURRENT_USER\\K\\" + longestName + "\n");
  writeHost(".registry", text);
  orv::kernel::registryReload();
  ASSERT_EQ(orv::kernel::registryError(), "");
  auto wide = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
  EXPECT_TRUE(orv::kernel::registryKeyExists(wide(deepest)));
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_TRUE(orv::kernel::registryPeekValue(wide(longest), u"DEEP", &type, &data));
  EXPECT_EQ(type, REG_DWORD);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"K", 0, 0, &key), ERROR_SUCCESS);
  DWORD subKeys = 0, values = 0, maxSubKey = 0;
  EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 64895u);
  EXPECT_EQ(values, 65534u);
  EXPECT_EQ(maxSubKey, 255u);
  std::vector<WCHAR> name(256);
  DWORD chars = 256;
  EXPECT_EQ(RegEnumKeyEx(key, 64894, name.data(), &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name.data(), chars), wide(longestName));

  // The same value set again: the file is saved, as it was read.
  ASSERT_EQ(RegSetValueEx(key, u"v00000", 0, REG_DWORD, nullptr, 0), ERROR_SUCCESS);
  EXPECT_TRUE(readHost(".registry") == text) << readHost(".registry").size() << " bytes, where " << text.size();

  // One more value, or one more key, is refused, said, and the file kept.
  EXPECT_EQ(RegSetValueEx(key, u"one more", 0, REG_DWORD, nullptr, 0), ERROR_CANTWRITE);
  EXPECT_NE(orv::kernel::registrySaveError().find("cannot be saved: it would hold more than 65536 values"),
            std::string::npos)
      << orv::kernel::registrySaveError();
  HKEY more = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, u"one more", 0, nullptr, 0, 0, nullptr, &more, nullptr), ERROR_CANTWRITE);
  EXPECT_NE(orv::kernel::registrySaveError().find("cannot be saved: it would hold more than 65536 keys"),
            std::string::npos)
      << orv::kernel::registrySaveError();
  EXPECT_TRUE(readHost(".registry") == text);
  RegCloseKey(key);
}

// Changes that would make the file larger than a start reads are refused together, with the reason,
// and the file stays as it was.
TEST_F(Registry, ChangesThatWouldOutgrowTheFileAreRefused) {
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"kept", u"1"), ERROR_SUCCESS);
  const std::string before = readHost(".registry");
  const std::vector<BYTE> most(1u << 20, 0x41);
  orv::kernel::RegistryBatch batch;
  for (char16_t n = u'a'; n < u'a' + 8; ++n) {
    const std::u16string name(1, n);
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, name.c_str(), 0, REG_BINARY, most.data(), 1u << 20), ERROR_SUCCESS);
  }
  EXPECT_FALSE(batch.end());
  const std::string why = orv::kernel::registrySaveError();
  EXPECT_NE(why.find("\"" + orv::kernel::registryFilePath() + "\" cannot be saved: it would hold more than 16 MiB"),
            std::string::npos)
      << why;
  EXPECT_EQ(readHost(".registry"), before);
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_FALSE(orv::kernel::registryPeekValue(u"HKCU", u"a", &type, &data));
  EXPECT_TRUE(orv::kernel::registryPeekValue(u"HKCU", u"kept", &type, &data));
}

// A change that cannot reach the disk (here: a file-size limit, as a full disk) fails, says why with
// the file's name, and leaves the file as it was; the next change that is written clears the reason.
TEST_F(Registry, AChangeThatCannotBeWrittenSaysWhy) {
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"kept", u"1"), ERROR_SUCCESS);
  EXPECT_EQ(orv::kernel::registrySaveError(), "");
  const std::string before = readHost(".registry");
  {
    orv::testsupport::FileSizeLimit full(before.size());
    EXPECT_EQ(setString(HKEY_CURRENT_USER, u"lost", u"a longer value than the file has room for"), ERROR_CANTWRITE);
  }
  const std::string why = orv::kernel::registrySaveError();
  EXPECT_NE(why.find(orv::kernel::registryFilePath()), std::string::npos) << why;
  EXPECT_NE(why.find("File too large"), std::string::npos) << why;
  EXPECT_EQ(readHost(".registry"), before);
  ASSERT_EQ(setString(HKEY_CURRENT_USER, u"later", u"2"), ERROR_SUCCESS);
  EXPECT_EQ(orv::kernel::registrySaveError(), "");
}

// A batch's changes reach the file in one save at its end; a save that fails (the disk full) keeps none of
// its changes, in the file or in what the process reads, and says why, naming the file.
TEST_F(Registry, BatchesSaveOnceAndAFailedSaveChangesNothing) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMiravel, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(setString(key, u"sLastPlaylist", u"rock.asx"), ERROR_SUCCESS);
  const std::string before = readHost(".registry");
  {
    orv::kernel::RegistryBatch outer;
    {
      orv::kernel::RegistryBatch inner;
      EXPECT_EQ(setString(key, u"sLastPlaylist", u"jazz.asx"), ERROR_SUCCESS);
      EXPECT_TRUE(inner.end());  // the outer batch saves
    }
    EXPECT_EQ(setString(key, u"InstallDir", u"\\Program Files\\Miravel"), ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, u"sLastPlaylist"), u"jazz.asx");
    EXPECT_EQ(readHost(".registry"), before);  // nothing saved yet
    EXPECT_TRUE(outer.end());
  }
  orv::kernel::registryReload();
  EXPECT_EQ(queryString(key, u"sLastPlaylist"), u"jazz.asx");
  EXPECT_EQ(queryString(key, u"InstallDir"), u"\\Program Files\\Miravel");
  const std::string saved = readHost(".registry");

  struct Case {
    const char* what;
    bool batch;
  } cases[] = {{"one change", false}, {"a batch", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      orv::testsupport::FileSizeLimit full(16);
      if (c.batch) {
        orv::kernel::RegistryBatch batch;
        EXPECT_EQ(setString(key, u"sLastPlaylist", u"blues.asx"), ERROR_SUCCESS);
        EXPECT_EQ(setString(key, u"sTimeout", u"3000"), ERROR_SUCCESS);
        EXPECT_FALSE(batch.end());
      } else {
        EXPECT_EQ(setString(key, u"sLastPlaylist", u"blues.asx"), ERROR_CANTWRITE);
      }
    }
    const std::string why = orv::kernel::registrySaveError();
    EXPECT_NE(why.find(orv::kernel::registryFilePath()), std::string::npos) << why;
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    EXPECT_EQ(queryString(key, u"sLastPlaylist"), u"jazz.asx");
    EXPECT_EQ(queryString(key, u"sTimeout"), u"<missing>");
    EXPECT_EQ(readHost(".registry"), saved);
  }
  // The next save that works clears the reason.
  EXPECT_EQ(setString(key, u"sTimeout", u"3000"), ERROR_SUCCESS);
  EXPECT_EQ(orv::kernel::registrySaveError(), "");
  RegCloseKey(key);
}

TEST_F(Registry, FollowsTheDeviceRootAndStaysOutOfFindResults) {
  setString(HKEY_CURRENT_USER, u"here", u"1");
  WIN32_FIND_DATA fd;
  EXPECT_EQ(FindFirstFile(u"\\*", &fd), INVALID_HANDLE_VALUE);
  orv::testsupport::TempFolder other;
  orv::base::setDeviceRoot(other.path());
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, u"here", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  orv::base::setDeviceRoot(root_);
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, u"here", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

}  // namespace
