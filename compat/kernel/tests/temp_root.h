// A fresh device root for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "compat/base/devpath.h"

class TempRootTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // made.
    char tmpl[] = "/tmp/kernel-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    // A derived fixture with its own SetUp must call this one first, or the device root is not yet
    // the temporary directory.
    SetDeviceRoot(root_);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void writeHost(const std::string& rel, const std::string& content) { std::ofstream(root_ + "/" + rel) << content; }
  std::string readHost(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_;
};
