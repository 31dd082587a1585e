/*
 * Runs a device driver through the ordinary handle calls: a registered driver is opened by name
 * with CreateFile, reached with DeviceIoControl and let go with CloseHandle. The driver counts its
 * opens and closes, so the test can see that each call arrived, and the status it returns is
 * expected back from GetLastError. A driver must be registered before its name opens, and the name
 * is unknown again once unregistered. A second test makes a control call on a plain file, which
 * has no driver behind it.
 */
#include <cstring>

#include "compat/kernel/kernel.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::TempRootTest;

// A driver that answers control code 0x1D000C by echoing its input's fourth word doubled.
class EchoDriver : public orv::kernel::DeviceDriver {
 public:
  DWORD open(DWORD, DWORD share) override {
    // Refusing before the count keeps opens equal to the opens that succeeded.
    if (share != 0) return ERROR_SHARING_VIOLATION;
    ++opens;
    return ERROR_SUCCESS;
  }
  void close() override { ++closes; }
  DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    // The exact size matters: the copy below takes 20 bytes, five words of 4.
    if (code != 0x1D000C || inSize != 20) return ERROR_INVALID_PARAMETER;
    DWORD words[5];
    std::memcpy(words, in, 20);
    // A caller without an output buffer succeeds here, and *returned stays as it was.
    if (!out) return ERROR_SUCCESS;
    if (outSize < 4) return ERROR_INSUFFICIENT_BUFFER;
    DWORD v = words[3] * 2;
    std::memcpy(out, &v, 4);
    *returned = 4;
    return ERROR_SUCCESS;
  }
  int opens = 0;
  int closes = 0;
};

TEST(Devices, OpenControlAndClose) {
  auto driver = std::make_shared<EchoDriver>();
  orv::kernel::registerDeviceDriver(u"WAV1:", driver);
  // Registered in capitals and opened in small letters: device names match ignoring case.
  HANDLE h = CreateFile(u"wav1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(driver->opens, 1);
  // The fourth word is 21, so the driver answers 42 in 4 bytes.
  DWORD in[5] = {0, 0x1741, 0, 21, 0};
  DWORD out = 0, got = 0;
  EXPECT_TRUE(DeviceIoControl(h, 0x1D000C, in, sizeof in, &out, sizeof out, &got, nullptr));
  EXPECT_EQ(out, 42u);
  EXPECT_EQ(got, 4u);
  // Two bytes cannot hold the 4-byte answer, so the driver's own error must come through.
  EXPECT_FALSE(DeviceIoControl(h, 0x1D000C, in, sizeof in, &out, 2, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The input size is right here, so the code alone causes the refusal.
  EXPECT_FALSE(DeviceIoControl(h, 0x99, in, sizeof in, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD n;
  EXPECT_FALSE(ReadFile(h, &out, 4, &n, nullptr));  // not a file
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(driver->closes, 1);

  // The driver may refuse an open.
  EXPECT_EQ(CreateFile(u"WAV1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  orv::kernel::unregisterDeviceDriver(u"WAV1:");
  EXPECT_EQ(CreateFile(u"WAV1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class DeviceOnFiles : public TempRootTest {};

TEST_F(DeviceOnFiles, ControlOnAFileHandleFails) {
  HANDLE f = CreateFile(u"\\plain.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD got;
  // The handle is open and valid for file calls, yet a control call reports it as an invalid
  // handle.
  EXPECT_FALSE(DeviceIoControl(f, 1, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(f);
}

}  // namespace
