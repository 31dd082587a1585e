// The "WAV1:" audio driver: the recording setting and the input gain, reached with DeviceIoControl.
#include <cstring>
#include <memory>

#include "compat/kernel/device.h"
#include "compat/wave/wave.h"

namespace orv::wave {
namespace {

class Wav1Driver : public orv::kernel::DeviceDriver {
 public:
  DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    *returned = 0;
    if (code != WAV1_IOCTL) return ERROR_INVALID_FUNCTION;
    if (!in || inSize < 20) return ERROR_INVALID_PARAMETER;
    DWORD words[5];
    std::memcpy(words, in, sizeof words);
    if (words[1] != WAV1_MESSAGE) return ERROR_INVALID_PARAMETER;
    DWORD value = words[4];
    switch (words[3]) {
      case WAV1_SET_RECORDING_SETTING: setDriverValues(driverInputGain(), value); return ERROR_SUCCESS;
      case WAV1_SET_INPUT_GAIN:
        if (value > 127) return ERROR_INVALID_PARAMETER;
        setDriverValues(value, driverRecordingSetting());
        return ERROR_SUCCESS;
      case WAV1_GET_RECORDING_SETTING: return answer(driverRecordingSetting(), out, outSize, returned);
      case WAV1_GET_INPUT_GAIN: return answer(driverInputGain(), out, outSize, returned);
      default: return ERROR_NOT_SUPPORTED;
    }
  }

 private:
  static DWORD answer(DWORD value, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof value) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, &value, sizeof value);
    *returned = sizeof value;
    return ERROR_SUCCESS;
  }
};

// Registered when the library loads, so that a program can open "WAV1:" before any wave call.
const bool registered = [] {
  orv::kernel::registerDeviceDriver(u"WAV1:", std::make_shared<Wav1Driver>());
  return true;
}();

}  // namespace
}  // namespace orv::wave
