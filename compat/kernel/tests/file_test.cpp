#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/kernel/kernel.h"
#include "compat/kernel/listing.h"
#include "testsupport/at_open.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/name_swap.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/writers.h"

namespace {

using orv::testsupport::TempRootTest;

class Files : public TempRootTest {};

std::string readAll(HANDLE h) {
  std::string s;
  char buf[7];  // odd size: several reads
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

TEST_F(Files, WriteSeekReadSizeAndTruncate) {
  HANDLE h = CreateFile(u"\\notes.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(readAll(h), "world");
  EXPECT_TRUE(ReadFile(h, &n, 4, &n, nullptr));  // at the end: success with nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 4u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 4u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LONG hi = 1;  // 64-bit positions
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), 0u);
  EXPECT_EQ(hi, 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(readHost("notes.txt"), "hell");
}

TEST_F(Files, DispositionsTable) {
  writeHost("exists.bin", "old");
  struct {
    LPCWSTR path;
    DWORD disposition;
    bool opens;
    DWORD error;        // last error after the call
    std::string after;  // content afterwards ("-" for no file)
  } cases[] = {
      {u"\\exists.bin", CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {u"\\EXISTS.BIN", OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {u"\\exists.bin", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {u"\\exists.bin", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {u"\\new1.bin", CREATE_NEW, true, ERROR_SUCCESS, ""},
      {u"\\new2.bin", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {u"\\new3.bin", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {u"\\new4.bin", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
      {u"\\no such dir\\x.bin", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, "-"},
      {u"\\no such dir\\x.bin", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, "-"},
      {u"\\..\\escape.bin", CREATE_ALWAYS, false, ERROR_ACCESS_DENIED, "-"},
  };
  for (const auto& c : cases) {
    std::string name = orv::base::wideToUtf8(c.path);
    SCOPED_TRACE(name + " disposition " + std::to_string(c.disposition));
    SetLastError(12345);
    HANDLE h = CreateFile(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    std::string host = name.substr(1);
    for (char& ch : host)
      if (ch == '\\') ch = '/';
    if (host == "EXISTS.BIN") host = "exists.bin";
    if (c.after == "-") {
      EXPECT_NE(access((root_ + "/" + host).c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(readHost(host), c.after);
    }
  }
  struct stat st;
  EXPECT_NE(stat((root_ + "/../escape.bin").c_str(), &st), 0);
}

TEST_F(Files, AccessRightsAndBadHandles) {
  writeHost("r.txt", "data");
  HANDLE h = CreateFileA("\\r.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(h, &n, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  // A folder is not opened as a file.
  CreateDirectory(u"\\dir", nullptr);
  EXPECT_EQ(CreateFile(u"\\dir", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, DeleteRenameCopyAndFolders) {
  writeHost("a.txt", "A");
  writeHost("b.txt", "B");
  EXPECT_FALSE(MoveFile(u"\\a.txt", u"\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFile(u"\\a.txt", u"\\c.txt"));
  EXPECT_EQ(readHost("c.txt"), "A");
  EXPECT_TRUE(MoveFile(u"\\c.txt", u"\\C.txt"));  // a change of case only
  EXPECT_EQ(readHost("C.txt"), "A");
  EXPECT_FALSE(MoveFile(u"\\missing.txt", u"\\d.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(CopyFile(u"\\b.txt", u"\\c.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFile(u"\\b.txt", u"\\c.txt", FALSE));
  EXPECT_EQ(readHost("C.txt"), "B");

  EXPECT_TRUE(DeleteFile(u"\\B.txt"));
  EXPECT_FALSE(DeleteFile(u"\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(CreateDirectory(u"\\My Music", nullptr));
  EXPECT_FALSE(CreateDirectory(u"\\my music", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileAttributes(u"\\MY MUSIC") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(u"\\c.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributes(u"\\nothing"), INVALID_FILE_ATTRIBUTES);
  writeHost("My Music/song.mp3", "x");
  EXPECT_FALSE(RemoveDirectory(u"\\My Music"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFile(u"\\My Music\\Song.mp3"));
  EXPECT_TRUE(RemoveDirectory(u"\\My Music"));
  EXPECT_FALSE(DeleteFile(u"\\..\\..\\etc\\passwd"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

std::vector<std::u16string> findAll(LPCWSTR pattern, DWORD* error = nullptr) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do names.push_back(fd.cFileName);
  while (FindNextFile(h, &fd));
  if (error) *error = GetLastError();
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST_F(Files, FindFirstNextWithWildcards) {
  mkdir((root_ + "/Music").c_str(), 0755);
  mkdir((root_ + "/Music/Albums").c_str(), 0755);
  writeHost("Music/Song.MP3", "12345");
  writeHost("Music/another.mp3", "1");
  writeHost("Music/notes.txt", "");
  writeHost("top.asx", "");
  // A link of the user's own is listed as what it leads to; one into a folder other users may write (one
  // they could redirect) is left out, and the listing says so.
  ASSERT_EQ(symlink("/etc/passwd", (root_ + "/Music/link.mp3").c_str()), 0);
  orv::testsupport::TempFolder shared;
  std::ofstream(shared.path() + "/theirs.mp3") << "theirs";
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  ASSERT_EQ(symlink((shared.path() + "/theirs.mp3").c_str(), (root_ + "/Music/shared.mp3").c_str()), 0);

  DWORD err = 0;
  EXPECT_EQ(findAll(u"\\music\\*.mp3", &err), (std::vector<std::u16string>{u"another.mp3", u"link.mp3", u"Song.MP3"}));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  ASSERT_EQ(orv::kernel::lastListingLeftOut().entries.size(), 1u);
  EXPECT_EQ(orv::kernel::lastListingLeftOut().entries[0].name, u"shared.mp3");
  EXPECT_EQ(orv::kernel::lastListingLeftOut().entries[0].kind, static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(orv::kernel::lastListingLeftOut().entries[0].why,
            "\"" + root_ + "/Music/shared.mp3\" is a symbolic link, which is not followed: \"" + shared.path() +
                "\" may be written by other users");
  WIN32_FIND_DATA whole;
  HANDLE listing = FindFirstFile(u"\\Music\\*.*", &whole);
  EXPECT_FALSE(orv::kernel::listingCut(listing)) << "a listing that holds every entry";
  EXPECT_TRUE(FindClose(listing));
  EXPECT_EQ(findAll(u"\\Music\\*.*"),
            (std::vector<std::u16string>{u"Albums", u"another.mp3", u"link.mp3", u"notes.txt", u"Song.MP3"}));
  EXPECT_EQ(findAll(u"\\*.asx"), (std::vector<std::u16string>{u"top.asx"}));
  EXPECT_EQ(findAll(u"\\MUSIC\\song.mp3"), (std::vector<std::u16string>{u"Song.MP3"}));
  findAll(u"\\Music\\*.wav", &err);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  findAll(u"\\Nothing\\*.*", &err);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  findAll(u"\\..\\*", &err);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(u"\\Music\\S*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
  CloseHandle(h);  // CloseHandle works for find handles too
  h = FindFirstFile(u"\\Music\\A*", &fd);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

// Names copied from an older disk in Latin-1 (no UTF-8): "Caf\xE9" and "Caf\xE8" are listed as two names,
// each a mark where its byte is, and each listed name opens, renames and deletes its own file and no other.
// A device name that no host name gives (a lone surrogate of its own, or marks that would read as
// another character) names no file: it is refused, never made into a name that may be another's.
TEST_F(Files, NamesThatAreNoUtf8AreListedApartAndLeadBackToTheirOwnFiles) {
  mkdir((root_ + "/Music").c_str(), 0755);
  writeHost("Music/Caf\xe9.mp3", "e-acute");
  writeHost("Music/Caf\xe8.mp3", "e-grave");
  writeHost("Music/caf\xc3\xa9.mp3", "utf-8");
  const std::vector<std::u16string> found = findAll(u"\\Music\\*.mp3");
  ASSERT_EQ(found, (std::vector<std::u16string>{u"caf\u00e9.mp3", u"Caf\xDCE8.mp3", u"Caf\xDCE9.mp3"}));
  const char* held[] = {"utf-8", "e-grave", "e-acute"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    HANDLE h = CreateFile((u"\\Music\\" + found[i]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << i;
    EXPECT_EQ(readAll(h), held[i]);
    CloseHandle(h);
  }
  EXPECT_EQ(GetFileAttributes(u"\\MUSIC\\CAF\xDCE9.MP3"), FILE_ATTRIBUTE_ARCHIVE);  // found ignoring case too
  EXPECT_TRUE(MoveFile(u"\\Music\\Caf\xDCE9.mp3", u"\\Music\\Old \xDCE9.mp3"));
  EXPECT_EQ(readHost("Music/Old \xe9.mp3"), "e-acute");
  EXPECT_TRUE(DeleteFile(u"\\Music\\Caf\xDCE8.mp3"));
  EXPECT_EQ(findAll(u"\\Music\\*.*"), (std::vector<std::u16string>{u"caf\u00e9.mp3", u"Old \xDCE9.mp3"}));

  const std::u16string nameless[] = {u"\\Music\\caf\xDCC3\xDCA9.mp3", u"\\Music\\Caf\xD800.mp3",
                                     u"\\Music\\Caf\xDC41.mp3"};
  for (const std::u16string& path : nameless) {
    SetLastError(0);
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(DeleteFile(path.c_str()));
  }
  EXPECT_EQ(readHost("Music/caf\xc3\xa9.mp3"), "utf-8");
  EXPECT_EQ(findAll(u"\\Music\\*.*"), (std::vector<std::u16string>{u"caf\u00e9.mp3", u"Old \xDCE9.mp3"}));
}

// A figure of this process's /proc/self/status ("VmRSS:", "VmHWM:"), in kilobytes.
long statusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

// A folder with more matching entries than a listing holds (made in a scattered order, some names in
// capitals, beside a folder and a link that match too): the listing holds the first kMostFolderEntries
// by name, sorted and none missing, standard error says so once however often the folder is listed, and
// each entry costs what it holds: at its peak the listing takes a small part of the 110 MB that a whole
// record for each entry takes (its name 260 characters long, whatever the name).
TEST_F(Files, AFolderPastTheListingsBoundListsItsFirstNamesInOrderInLittleMemory) {
  using orv::kernel::kMostFolderEntries;
  const std::size_t made = kMostFolderEntries + 500;
  mkdirs("Music/Many/Album 0");
  const int folder = ::open(host("Music/Many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  auto nameOf = [](std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%06zu.mp3", i % 3 == 0 ? "S" : "s", i);
    return std::string(name);
  };
  for (std::size_t k = 0; k < made; ++k) {
    const std::size_t i = k * 7919 % made;  // 7919 is prime and no factor of `made`
    const int fd = ::openat(folder, nameOf(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << nameOf(i);
    ::close(fd);
  }
  ::close(folder);
  ASSERT_EQ(symlink("/etc/passwd", host("Music/Many/a link.mp3").c_str()), 0);
  std::vector<std::u16string> wanted{u"a link.mp3", u"Album 0"};
  for (std::size_t i = 0; wanted.size() < kMostFolderEntries; ++i) wanted.push_back(orv::base::utf8ToWide(nameOf(i)));

  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on (where the system lets it be reset)
  const long before = statusKilobytes("VmRSS:");
  testing::internal::CaptureStderr();
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(u"\\Music\\Many\\*.*", &fd);
  const long peak = statusKilobytes("VmHWM:") - before;
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps what is freed (to catch a use after it), so every size the listing's block had
  // as it grew stays in the peak: twice what it holds at the last.
  constexpr long kKeptFreed = 2;
#else
  constexpr long kKeptFreed = 1;
#endif
  EXPECT_LT(peak, 40 * 1024 * orv::testsupport::ProgramRun::kPeakPerByte * kKeptFreed) << "kB at the listing's peak";
  std::vector<std::u16string> listed;
  do listed.push_back(fd.cFileName);
  while (FindNextFile(h, &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(orv::kernel::listingCut(h)) << "the listing says that it left entries out";
  EXPECT_TRUE(FindClose(h));
  EXPECT_TRUE(listed == wanted) << listed.size() << " listed, the first " << orv::base::wideToUtf8(listed.at(0))
                                << ", the last " << orv::base::wideToUtf8(listed.back());
  EXPECT_EQ(findAll(u"\\Music\\Many\\*.*").size(), kMostFolderEntries);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string told =
      "kernel: \"\\Music\\Many\\*.*\" matches more than 200000 entries of its folder; the first 200000 by name are "
      "listed\n";
  EXPECT_EQ(said, told);
}

// Each of the platform's opens of a file, for reading and for writing: what it read ("" when it did
// not open) after writing "inside" when it writes.
struct PlatformOpen {
  const char* what;
  std::function<std::string(LPCWSTR path)> open;
};

// What _wfopen in the mode reads of the file ("" when it does not open).
std::string readOpened(LPCWSTR path, LPCWSTR mode) {
  std::FILE* f = _wfopen(path, mode);
  if (!f) return std::string();
  std::string s;
  char buf[64];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

const PlatformOpen kOpens[] = {
    {"_wfopen rb", [](LPCWSTR path) { return readOpened(path, u"rb"); }},
    {"_wfopen wb",
     [](LPCWSTR path) {
       std::FILE* f = _wfopen(path, u"wb");
       if (f) std::fputs("inside", f), std::fclose(f);
       return std::string();
     }},
    {"_wfopen r+b", [](LPCWSTR path) { return readOpened(path, u"r+b"); }},
    {"_wfopen ab",
     [](LPCWSTR path) {
       std::FILE* f = _wfopen(path, u"ab");
       if (f) std::fclose(f);
       return std::string();
     }},
    {"CreateFile read",
     [](LPCWSTR path) {
       HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
       if (h == INVALID_HANDLE_VALUE) return std::string();
       std::string s = readAll(h);
       CloseHandle(h);
       return s;
     }},
    {"CreateFile CREATE_ALWAYS",
     [](LPCWSTR path) {
       HANDLE h = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
       DWORD n = 0;
       if (h != INVALID_HANDLE_VALUE) WriteFile(h, "inside", 6, &n, nullptr), CloseHandle(h);
       return std::string();
     }},
    {"CreateFile OPEN_ALWAYS",
     [](LPCWSTR path) {
       HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
       if (h == INVALID_HANDLE_VALUE) return std::string();
       std::string s = readAll(h);
       CloseHandle(h);
       return s;
     }},
    {"CopyFile onto it",
     [](LPCWSTR path) {
       CopyFile(u"\\source.txt", path, FALSE);
       return std::string();
     }},
    {"saveFile",
     [](LPCWSTR path) {
       orv::kernel::saveFile(path, "inside", nullptr);
       return std::string();
     }},
};

// What a folder outside the root holds, by name and content.
std::vector<std::string> contentsOf(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.push_back(e.path().filename().string() + "=" + std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each of the platform's opens at "\\pages\\page.txt" in the root, once with the file's own name and once
// with a folder on its way as the name `a` that a test changes with `b`, a link beside it to the file (or
// the folder) outside the root: `check(open, a, b)`. The folder outside may be written by other users, so
// that the link is one another user could redirect: no open follows it, a read neither. After each, the
// file outside ("page.txt" of "secret") is untouched and nothing is made beside it.
void eachOpenOfANameBesideALinkOut(
    const std::string& root,
    const std::function<void(const PlatformOpen& open, const std::string& a, const std::string& b)>& check) {
  orv::testsupport::TempFolder outside;
  std::filesystem::permissions(outside.path(), std::filesystem::perms::all);
  std::ofstream(root + "/source.txt", std::ios::binary) << "inside";
  mkdir((root + "/pages").c_str(), 0755);
  ASSERT_EQ(symlink((outside.path() + "/page.txt").c_str(), (root + "/pages/spare").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (root + "/spare").c_str()), 0);
  const std::vector<std::string> untouched = {"page.txt=secret"};
  for (const PlatformOpen& open : kOpens) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(open.what) + (folder ? ", a folder on the way" : ", the file's own name"));
      std::ofstream(root + "/pages/page.txt", std::ios::binary) << "inside";
      std::ofstream(outside.path() + "/page.txt") << "secret";
      check(open, root + (folder ? "/pages" : "/pages/page.txt"), root + (folder ? "/spare" : "/pages/spare"));
      if (testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(contentsOf(outside.path()), untouched);
    }
  }
}

// The moment before each of the platform's opens, the file's own name, or a folder on its way, is
// changed into a link to a file (or a folder) outside the root, as a neighbour's change between a look
// at the name and its open would: the open never follows it. The file outside is never read, written
// or emptied, and nothing is made beside it.
TEST_F(Files, ANameChangedIntoALinkAtTheOpenIsNeverFollowed) {
  eachOpenOfANameBesideALinkOut(root_, [](const PlatformOpen& open, const std::string& a, const std::string& b) {
    unsigned long changed = 0;
    {
      orv::testsupport::AtOpen hook({orv::testsupport::AtOpenChange::Kind::Exchange, "page.txt", a, b, true});
      EXPECT_NE(open.open(u"\\pages\\page.txt"), "secret");
      changed = hook.times();
    }
    // A save opens no file of that name (it writes a new one beside it and renames it into place).
    if (std::string(open.what) != "saveFile") {
      EXPECT_EQ(changed, 1u) << "no open came to the name";
    }
    if (changed) {
      ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
    }
  });
}

// A name that keeps changing between a file and a link to a file outside the root, or a folder on its
// way that keeps changing into a link to a folder outside, opened again and again by each of the
// platform's opens: the file outside is never read, written or emptied, and nothing is made beside it.
TEST_F(Files, ANameSwappedForALinkIsNeverFollowed) {
  eachOpenOfANameBesideALinkOut(root_, [](const PlatformOpen& open, const std::string& a, const std::string& b) {
    orv::testsupport::NameSwapper swapper(a, b);
    int followed = 0;
    // At least 400 opens, and on until the names have changed 400 times (or 20000 opens).
    for (int i = 0; (i < 400 || swapper.swaps() < 400) && i < 20000 && followed == 0; ++i)
      followed += open.open(u"\\pages\\page.txt") == "secret";
    EXPECT_GT(swapper.stop(), 0u);
    EXPECT_EQ(followed, 0);
  });
}

// Each of the platform's opens, opening and closing only (nothing read or written, so that a test that
// meets a pipe ends): "refused", "file" for a regular file, "other" for anything else it got hold of.
struct JustOpen {
  const char* what;
  std::function<std::string(LPCWSTR path)> open;
};

std::string streamKind(LPCWSTR path, LPCWSTR mode) {
  std::FILE* f = _wfopen(path, mode);
  if (!f) return "refused";
  struct stat st {};
  const bool file = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(f);
  return file ? "file" : "other";
}

std::string handleKind(LPCWSTR path, DWORD access, DWORD disposition) {
  HANDLE h = CreateFile(path, access, 0, nullptr, disposition, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "refused";
  // A handle tells no file type: the six bytes of the page tell it from a pipe.
  const bool file = GetFileSize(h, nullptr) == 6;
  CloseHandle(h);
  return file ? "file" : "other";
}

const JustOpen kJustOpens[] = {
    {"_wfopen rb", [](LPCWSTR path) { return streamKind(path, u"rb"); }},
    {"_wfopen r+b", [](LPCWSTR path) { return streamKind(path, u"r+b"); }},
    {"_wfopen ab", [](LPCWSTR path) { return streamKind(path, u"ab"); }},
    {"CreateFile read", [](LPCWSTR path) { return handleKind(path, GENERIC_READ, OPEN_EXISTING); }},
    {"CreateFile OPEN_ALWAYS",
     [](LPCWSTR path) { return handleKind(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); }},
    {"_wfopen wb", [](LPCWSTR path) { return streamKind(path, u"wb") == "refused" ? "refused" : "opened"; }},
    {"CreateFile CREATE_ALWAYS",
     [](LPCWSTR path) { return handleKind(path, GENERIC_WRITE, CREATE_ALWAYS) == "refused" ? "refused" : "opened"; }},
};

// Each of the platform's opens that only open (`truncating`: those that truncate too) at "\\page.txt" in the
// root, the name `a` that a test changes with `b`, "spare" beside it, a second name of a named pipe outside
// the root (the releaser lets an open that waits on it go, so that a test ends either way): `check(open, a,
// b)`. After each, b is still the pipe.
void eachOpenOfANameBesideAPipe(
    const std::string& root, bool truncating,
    const std::function<void(const JustOpen& open, const std::string& a, const std::string& b)>& check) {
  orv::testsupport::TempFolder outside;
  const std::string pipe = outside.path() + "/pipe", a = root + "/page.txt", b = root + "/spare";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(link(pipe.c_str(), b.c_str()), 0);
  orv::testsupport::PipeReleaser releaser(pipe);
  for (const JustOpen& open : kJustOpens) {
    if (!truncating && (std::string(open.what) == "_wfopen wb" || std::string(open.what) == "CreateFile CREATE_ALWAYS"))
      continue;
    SCOPED_TRACE(open.what);
    std::ofstream(a, std::ios::binary) << "inside";
    check(open, a, b);
    if (testing::Test::HasFatalFailure()) return;
    struct stat st;
    ASSERT_EQ(lstat(b.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A name that keeps changing between a file and a named pipe: no open waits on the pipe (the releaser
// lets an open that does wait go, so that the test ends either way) or gets hold of it; each gives the
// file or is refused with access denied.
TEST_F(Files, ANameSwappedForANamedPipeNeverHoldsAnOpenUp) {
  // What a truncating open got hold of is not seen from here: a pipe at the name of one is refused at once
  // below (APipeOrALinkAtAFilesNameIsRefusedAtOnce).
  eachOpenOfANameBesideAPipe(root_, false, [](const JustOpen& open, const std::string& a, const std::string& b) {
    orv::testsupport::NameSwapper swapper(a, b);
    int pipes = 0;
    for (int i = 0; (i < 400 || swapper.swaps() < 400) && i < 20000 && pipes == 0; ++i) {
      SetLastError(0);
      const std::string got = open.open(u"\\page.txt");
      pipes += got == "other" || (got == "refused" && GetLastError() != static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_GT(swapper.stop(), 0u);
    EXPECT_EQ(pipes, 0) << "an open got hold of the pipe";
  });
}

// The moment before each of the platform's opens, the file's name is changed into a named pipe: the open
// is refused with access denied at once, never waiting on the pipe (the releaser lets an open that does
// wait go, so that the test ends either way) nor getting hold of it.
TEST_F(Files, ANameChangedIntoAPipeAtTheOpenIsRefusedAtOnce) {
  eachOpenOfANameBesideAPipe(root_, true, [](const JustOpen& open, const std::string& a, const std::string& b) {
    unsigned long changed = 0;
    {
      orv::testsupport::AtOpen hook({orv::testsupport::AtOpenChange::Kind::Exchange, "page.txt", a, b, true});
      SetLastError(0);
      EXPECT_EQ(open.open(u"\\page.txt"), "refused");
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      changed = hook.times();
    }
    EXPECT_EQ(changed, 1u);
    if (changed) {
      ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
    }
  });
}

// A named pipe or a link where a file is opened (one another user could redirect, into a folder they may
// write) is refused at once (never waited on), named on the standard error as what it is.
TEST_F(Files, APipeOrALinkAtAFilesNameIsRefusedAtOnce) {
  orv::testsupport::TempFolder outside;
  std::filesystem::permissions(outside.path(), std::filesystem::perms::all);
  const std::string pipe = root_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(symlink((outside.path() + "/target.txt").c_str(), (root_ + "/link.txt").c_str()), 0);
  orv::testsupport::PipeReleaser releaser(pipe);  // an open that waits is let go: the test ends either way
  struct {
    LPCWSTR path;
    const char* says;
  } cases[] = {{u"\\pipe.txt", "names a named pipe, not a regular file"},
               {u"\\link.txt", "goes through the symbolic link"}};
  for (const auto& c : cases) {
    for (const JustOpen& open : kJustOpens) {
      SCOPED_TRACE(orv::base::wideToUtf8(c.path) + " " + open.what);
      testing::internal::CaptureStderr();
      SetLastError(0);
      EXPECT_EQ(open.open(c.path), "refused");
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
  }
  struct stat st;
  EXPECT_NE(lstat((outside.path() + "/target.txt").c_str(), &st), 0);
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Deleting, renaming and making folders act on the names themselves inside folders reached without a
// link: a link at a name is refused (never the file it leads to), even a link of the user's own, and a
// rename never replaces a target that is there, whatever comes to its name. A listing only reads: it
// follows the user's own link.
TEST_F(Files, NamesAreChangedInsideTheirFoldersNeverThroughALink) {
  orv::testsupport::TempFolder outside;
  std::ofstream(outside.path() + "/kept.txt") << "kept";
  ASSERT_EQ(symlink(outside.path().c_str(), (root_ + "/linked").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/kept.txt").c_str(), (root_ + "/link.txt").c_str()), 0);
  writeHost("a.txt", "A");
  EXPECT_FALSE(DeleteFile(u"\\linked\\kept.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFile(u"\\a.txt", u"\\linked\\a.txt"));
  EXPECT_FALSE(MoveFile(u"\\linked\\kept.txt", u"\\b.txt"));
  EXPECT_FALSE(CreateDirectory(u"\\linked\\made", nullptr));
  EXPECT_FALSE(RemoveDirectory(u"\\linked"));
  EXPECT_EQ(GetFileAttributes(u"\\linked\\kept.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(findAll(u"\\linked\\*.*"), std::vector<std::u16string>{u"kept.txt"});
  EXPECT_FALSE(MoveFile(u"\\a.txt", u"\\link.txt"));  // a link at the target is refused, not replaced
  EXPECT_EQ(contentsOf(outside.path()), std::vector<std::string>{"kept.txt=kept"});
  EXPECT_EQ(readHost("a.txt"), "A");
}

// A folder kept outside the root and linked into it as "\\Linked", as systems make shared folders: what a
// listing of it holds is what a read takes, whoever may write it. A folder whose names another user may
// change (a group with another member, everyone, a user its access list names) is left out of the root's
// listing, with why, and is not listed either; a group the user is in may write it. In it, a folder of
// another user is left out, with why, and so is what is not the user's in a sticky folder others may
// write (said once, for the folder); a folder in it that others may write is not listed.
TEST_F(Files, AListingPastALinkHoldsWhatAReadTakes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files and groups to other users";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody, another member of its primary group";
  const uid_t theirs = nobody->pw_uid;
  const gid_t nobodys = nobody->pw_gid;
  gid_t alone = 54321;
  while (!orv::testsupport::GroupOfNobody(alone)) ++alone;
  orv::testsupport::TempFolder kept;
  const std::string collection = kept.path();
  for (const char* folder : {"Album", "Their Album", "Open"})
    ASSERT_EQ(mkdir((collection + "/" + folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod((collection + "/Open").c_str(), 0777), 0);
  for (const char* song : {"Mine.mp3", "Theirs.mp3", "Open/Song.mp3"}) std::ofstream(collection + "/" + song) << "song";
  ASSERT_EQ(chown((collection + "/Their Album").c_str(), theirs, nobodys), 0);
  ASSERT_EQ(chown((collection + "/Theirs.mp3").c_str(), theirs, nobodys), 0);
  ASSERT_EQ(symlink(collection.c_str(), (root_ + "/Linked").c_str()), 0);
  const std::string othersWrite = "\"" + collection + "\" may be written by other users";
  const struct Case {
    const char* what;
    gid_t group;
    mode_t mode;
    bool userInGroup;
    bool listed;                        // another user may write through the folder's access list
    bool read;                          // the folder is read through its link
    std::vector<std::u16string> names;  // its listing
    std::string held;                   // why what other users keep in it is left out
  } cases[] = {
      {"a folder of the user's own", 0, 0755, false, false, true, {u"Album", u"Mine.mp3", u"Open", u"Theirs.mp3"}, ""},
      {"a group nobody else is in",
       alone,
       02775,
       false,
       false,
       true,
       {u"Album", u"Mine.mp3", u"Open", u"Theirs.mp3"},
       ""},
      {"a group the user is in beside another",
       nobodys,
       02775,
       true,
       false,
       true,
       {u"Album", u"Mine.mp3", u"Open", u"Theirs.mp3"},
       ""},
      {"a group the user is not in", nobodys, 02775, false, false, false, {}, ""},
      {"everyone", 0, 0777, false, false, false, {}, ""},
      {"an access list that lets another user write", 0, 0755, false, true, false, {}, ""},
      {"everyone, sticky", 0, 01777, false, false, true, {u"Album", u"Mine.mp3", u"Open"}, othersWrite},
  };
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(removexattr(collection.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA);
    ASSERT_EQ(chown(collection.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(collection.c_str(), c.mode), 0);
    if (c.listed) {
      ASSERT_TRUE(orv::testsupport::LetUserWrite(collection, theirs)) << "no access lists here";
    }
    if (c.userInGroup) {
      ASSERT_EQ(setgroups(1, &c.group), 0);
    }
    const std::vector<std::u16string> top = findAll(u"\\*.*");
    const orv::kernel::ListingLeftOut topLeft = orv::kernel::lastListingLeftOut();
    const std::vector<std::u16string> names = findAll(u"\\Linked\\*.*");
    const orv::kernel::ListingLeftOut left = orv::kernel::lastListingLeftOut();
    // What each name of the collection gives a read.
    std::vector<std::u16string> read;
    for (const std::u16string name : {u"Mine.mp3", u"Theirs.mp3"}) {
      HANDLE h =
          CreateFile((u"\\Linked\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) read.push_back(name);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    for (const std::u16string name : {u"Album", u"Their Album", u"Open"}) {
      const orv::base::DeviceFile folder = orv::base::openDeviceFolder(u"\\Linked\\" + name);
      if (folder) read.push_back(name);
    }
    const std::vector<std::u16string> open = findAll(u"\\Linked\\Open\\*.*");
    const std::string openRefused = orv::kernel::lastListingLeftOut().folderRefusal;
    if (c.userInGroup) {
      ASSERT_EQ(setgroups(groups.size(), groups.data()), 0);
    }

    EXPECT_EQ(std::count(top.begin(), top.end(), u"Linked"), c.read ? 1 : 0);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(left.heldRefusal, c.held);
    std::vector<std::u16string> taken = c.names;
    taken.erase(std::remove(taken.begin(), taken.end(), u"Open"), taken.end());
    std::sort(read.begin(), read.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(read, taken) << "a read takes what the listing holds";
    if (!c.read) {
      ASSERT_EQ(topLeft.entries.size(), 1u);
      EXPECT_EQ(topLeft.entries[0].why,
                "\"" + root_ + "/Linked\" is a symbolic link, which is not followed: " + othersWrite);
      EXPECT_EQ(left.folderRefusal, "device path \"\\Linked\\\" goes through the symbolic link \"" + root_ +
                                        "/Linked\", which is not followed: " + othersWrite);
      continue;
    }
    EXPECT_TRUE(topLeft.entries.empty());
    ASSERT_EQ(left.entries.size(), 1u);
    EXPECT_EQ(left.entries[0].name, u"Their Album");
    EXPECT_EQ(left.entries[0].why, "\"" + root_ + "/Linked/Their Album\" is not read: \"" + collection +
                                       "/Their Album\" belongs to another user (user ID " + std::to_string(theirs) +
                                       ")");
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(openRefused, "device path \"\\Linked\\Open\\\" (\"" + root_ + "/Linked/Open\") is not read: \"" +
                               collection + "/Open\" may be written by other users");
  }
  ASSERT_EQ(chmod(collection.c_str(), 0700), 0);
}

// A call the system refuses for a limit (the size a file may grow to, the descriptors a process may
// hold) gives the error of that cause, whose text names it: never a device that does not work.
TEST_F(Files, ACallRefusedForALimitIsToldByItsCause) {
  auto text = [](DWORD error) {
    WCHAR said[256] = {};
    FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, said, 256, nullptr);
    return orv::base::wideToUtf8(said);
  };
  HANDLE h = CreateFile(u"\\grows.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    orv::testsupport::FileSizeLimit limit(16);
    const std::string bytes(64, 'x');
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(written, 16u);
  }
  CloseHandle(h);
  EXPECT_EQ(text(ERROR_FILE_TOO_LARGE), "The file would be larger than a file may be.");

  writeHost("a.txt", "A");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest descriptor free: none beyond it
  ASSERT_GE(next, 0);
  ::close(next);
  const rlimit none{static_cast<rlim_t>(next), saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  h = CreateFile(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_EQ(text(ERROR_TOO_MANY_OPEN_FILES), "Too many files are open.");
}

TEST(Heap, AllocateResizeAndFree) {
  auto* p = static_cast<BYTE*>(static_cast<void*>(LocalAlloc(LPTR, 100)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(LocalSize(reinterpret_cast<HLOCAL>(p)), 100u);
  std::memset(p, 7, 100);
  p = reinterpret_cast<BYTE*>(LocalReAlloc(reinterpret_cast<HLOCAL>(p), 200, LMEM_ZEROINIT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(p[100], 0);
  EXPECT_EQ(p[199], 0);
  EXPECT_EQ(LocalFree(reinterpret_cast<HLOCAL>(p)), nullptr);

  HANDLE heap = GetProcessHeap();
  auto* q = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[15], 0);
  EXPECT_EQ(HeapSize(heap, 0, q), 16u);
  q = static_cast<BYTE*>(HeapReAlloc(heap, 0, q, 8));
  EXPECT_EQ(HeapSize(heap, 0, q), 8u);
  EXPECT_TRUE(HeapFree(heap, 0, q));
  EXPECT_EQ(HeapAlloc(heap, 0, SIZE_MAX - 4), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

}  // namespace
