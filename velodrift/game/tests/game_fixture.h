// The game under test: a fresh device root holding the program's resources as the resource generator
// makes them, the program's device path, the headless screen on the manual clock, and the frame with
// its page.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/ticks.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "testsupport/temp_root.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/game_page.h"
#include "velodrift/resgen/game_tree.h"

namespace resgen = velodrift::resgen;

class GameTest : public orv::testsupport::TempRootTest {
 protected:
  static constexpr const char* kResources = "Program Files/Velodrift/resources";

  void SetUp() override {
    TempRootTest::SetUp();
    setenv("ORV_FACE", "headless", 1);
    orv::ui::startFace();
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
    // The game's random numbers are seeded from the tick count on first use: a fixed count makes every
    // run of a test ride the same race.
    orv::base::setTickCountSource([] { return DWORD{1000}; });
    orv::kernel::setProgramDevicePath(u"\\Program Files\\Velodrift\\bin\\velodrift.exe");
    std::string error;
    ASSERT_TRUE(resgen::writeGameTree(host(kResources), false, error)) << error;
  }
  void TearDown() override {
    close();
    velodrift::engine::closeArchives();
    orv::kernel::setAvailablePhysicalMemory(0);
    orv::kernel::setProgramDevicePath(u"");
    orv::base::setTickCountSource({});
    orv::ui::resetRecords();
    TempRootTest::TearDown();
  }

  // The frame of a start with that argument (the text after "ARG:"; null for a start by the user).
  velodrift::game::GameFrame* open(const char16_t* argument) {
    close();
    frame_ = velodrift::game::openGameFrame(nullptr, argument);
    drain();
    return frame_;
  }
  void close() {
    if (!frame_) return;
    if (IsWindow(frame_->getHandle())) frame_->destroy();
    drain();
    delete frame_;
    frame_ = nullptr;
    velodrift::engine::closeArchives();
  }
  static void drain() { velodrift::engine::drainMessages(); }
  // Forgets the boxes and relaunches recorded so far. The clock stays the manual one (resetRecords
  // alone would hand the rest of the test to the real clock, whose frames come as the machine's load
  // allows).
  static void forgetRecords() {
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
  }

  velodrift::game::GamePage* page() const { return frame_->page; }
  std::string pageName() const { return orv::base::wideToUtf8(frame_->page->pageName); }
  velodrift::engine::Sprite* sprite(const char16_t* name) const {
    return static_cast<velodrift::engine::Sprite*>(frame_->page->findSprite(name));
  }
  std::string text(const char16_t* name) const {
    velodrift::engine::Sprite* s = sprite(name);
    return s ? orv::base::wideToUtf8(s->getText()) : "(none)";
  }
  // Taps the element as the stylus does: its command runs on the release.
  void press(const char16_t* name) {
    velodrift::engine::Sprite* s = sprite(name);
    ASSERT_NE(s, nullptr) << orv::base::wideToUtf8(name);
    page()->pressedElement = s;
    page()->onStylus(velodrift::game::GamePage::kStylusRelease);
    drain();
  }
  // The command lines the program was started again with.
  static std::vector<std::string> relaunches() {
    std::vector<std::string> lines;
    for (const auto& start : orv::ui::processStartLog()) lines.push_back(orv::base::wideToUtf8(start.commandLine));
    return lines;
  }
  std::string gui(const std::string& file) const { return std::string(kResources) + "/GUI/" + file; }

  velodrift::game::GameFrame* frame_ = nullptr;
};
