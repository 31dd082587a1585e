// The plug-in held as a host holds it: its factory and one device component, made and given the host's
// objects as the host does, and closed and released at the end.
#pragma once

#include <gtest/gtest.h>

#include "compat/mediahost/host.h"
#include "entry.h"

namespace dockwyn::tests {

class PluginDevice {
 public:
  PluginDevice() = default;
  PluginDevice(const PluginDevice&) = delete;
  PluginDevice& operator=(const PluginDevice&) = delete;
  ~PluginDevice() { close(); }

  // Fails the test when the factory or the device cannot be made.
  void open(orv::mediahost::Host& host, DWORD deviceId) {
    ASSERT_EQ(ZebCreateComponentInstance(&factory), S_OK);
    factory->SetHostContext(host.context());
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&CLSID_ZebPalmDevice, &out), S_OK);
    device = static_cast<IZebDevice*>(out);
    ASSERT_EQ(device->Init(host.sink(), host.trackInfoProvider(), deviceId), S_OK);
  }
  void close() {
    if (device) {
      device->Close();
      device->Release();
    }
    if (factory) factory->Release();
    device = nullptr;
    factory = nullptr;
  }

  IZebComponentFactory* factory = nullptr;
  IZebDevice* device = nullptr;
};

}  // namespace dockwyn::tests
