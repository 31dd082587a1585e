#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/kernel/kernel.h"
#include "testsupport/temp_root.h"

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
  ASSERT_EQ(symlink("/etc/passwd", (root_ + "/Music/link.mp3").c_str()), 0);

  DWORD err = 0;
  EXPECT_EQ(findAll(u"\\music\\*.mp3", &err), (std::vector<std::u16string>{u"another.mp3", u"Song.MP3"}));
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(findAll(u"\\Music\\*.*"),
            (std::vector<std::u16string>{u"Albums", u"another.mp3", u"notes.txt", u"Song.MP3"}));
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
