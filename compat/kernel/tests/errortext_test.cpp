// Error texts, the program's own path and C runtime streams over device paths.
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::TempRootTest;

TEST(FormatMessage, SystemTextInAllocatedBlockOrCallerBuffer) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of this pointer,
  // hence the cast below. The call stores a block there that the caller owns and must release with
  // LocalFree, which returns null on success.
  LPWSTR text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessage(flags, nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                          reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"The file was not found.");
  EXPECT_EQ(n, orv::base::wstrLen(text));
  EXPECT_EQ(LocalFree(reinterpret_cast<HLOCAL>(text)), nullptr);

  WCHAR small[8];
  // "Access denied." needs 15 characters with its terminator. Eight are too few, and the call
  // fails with 0 instead of giving a cut text.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR big[64];
  EXPECT_GT(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, big, 64, nullptr), 0u);
  EXPECT_EQ(std::u16string(big), u"Access denied.");

  // A number without a system text gives 0 and an error of its own, distinct from the one for a
  // short buffer.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 987654, 0, big, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(GetModuleFileName, DefaultChosenAndCut) {
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileName(nullptr, buf, MAX_PATH);
  std::u16string path(buf);
  EXPECT_EQ(n, path.size());
  // Until a path is set, the program appears as an .exe somewhere under \Program Files.
  EXPECT_EQ(path.rfind(u"\\Program Files\\", 0), 0u) << orv::base::wideToUtf8(path);
  EXPECT_EQ(path.substr(path.size() - 4), u".exe");

  orv::kernel::setProgramDevicePath(u"\\game.exe");
  // The count leaves out the terminator: \game.exe is 9 characters.
  EXPECT_EQ(GetModuleFileName(nullptr, buf, MAX_PATH), 9u);
  EXPECT_EQ(std::u16string(buf), u"\\game.exe");
  WCHAR tiny[5];
  // Unlike FormatMessage, this call cuts: 4 characters and a terminator fill the 5 places. It
  // returns the buffer's size, 5, so a result equal to the size tells the caller that the path was
  // cut.
  EXPECT_EQ(GetModuleFileName(nullptr, tiny, 5), 5u);
  EXPECT_EQ(std::u16string(tiny), u"\\gam");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A module handle that names no known module gives 0, not the program's path.
  EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(0x1234), buf, MAX_PATH), 0u);
  orv::kernel::setProgramDevicePath(u"");
}

class Streams : public TempRootTest {};

TEST_F(Streams, OpenWriteReadOverDevicePaths) {
  ASSERT_TRUE(CreateDirectory(u"\\Data", nullptr));
  std::FILE* f = _wfopen(u"\\Data\\Notes.txt", u"wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  // Reading the file on the host shows that the device path led to Data/Notes.txt under the test's
  // root.
  EXPECT_EQ(readHost("Data/Notes.txt"), "hello");
  f = _wfopen(u"\\DATA\\notes.TXT", u"rb");  // found ignoring case
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  // Eight bytes are asked for and the file holds the 5 of "hello", so the read comes back short.
  EXPECT_EQ(std::fread(buf, 1, 8, f), 5u);
  std::fclose(f);

  EXPECT_EQ(_wfopen(u"\\Data\\missing.txt", u"rb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(_wfopen(u"\\Data", u"rb"), nullptr);  // a folder is not a stream
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A path that climbs above the root is refused as access denied, even in a mode that would
  // create the file.
  EXPECT_EQ(_wfopen(u"\\..\\outside.txt", u"wb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
