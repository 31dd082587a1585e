// What the audio layer's tests share about devices: buffers that outlive the test body, and shutting a
// device down.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "miravel/platform/eal.h"

// Buffers kept by the fixture, so that devices still running until TearDown never touch freed memory.
class BufferOwner {
 protected:
  // N fresh buffers of SIZE bytes each; the ones handed out before are dropped.
  std::vector<EALBufInfo>& buffers(size_t n, std::uint32_t size) {
    bufs_.assign(n, EALBufInfo{});
    mem_.assign(n, std::vector<std::uint8_t>(size));
    for (size_t i = 0; i < n; ++i) {
      bufs_[i].data = reinterpret_cast<std::uintptr_t>(mem_[i].data());
      bufs_[i].size = size;
    }
    return bufs_;
  }
  std::vector<std::vector<std::uint8_t>> mem_;
  std::vector<EALBufInfo> bufs_;
};

struct ShutDown {
  std::int32_t closed;
  std::int32_t destroyed;
};

// Stops, closes and destroys a device. The device's control task carries out each step, so a close is
// tried again while the device is still active and a destroy while it is not closed yet.
inline ShutDown shutDownDevice(EalDevHandle& h) {
  auto retry = [](auto call, std::int32_t busy) {
    std::int32_t rc = busy;
    for (int i = 0; i < 2000 && rc == busy; ++i) {
      rc = call();
      if (rc == busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rc;
  };
  ealDevStop(h);
  ShutDown result;
  result.closed = retry([&] { return ealDevClose(h); }, kEalCloseWhileActive);
  result.destroyed = retry([&] { return ealDevDestroy(&h); }, kEalWrongState);
  return result;
}
