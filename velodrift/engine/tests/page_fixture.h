// Pages under test: a fresh device root with a "\pages" folder, files written by the resource
// generator, a 240x320 frame holding one canvas that records what it hears, and the message boxes shown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "frame_fixture.h"
#include "testsupport/temp_root.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/model3ds.h"

namespace resgen = velodrift::resgen;

// A canvas that writes its notifications into a log.
class RecordingCanvas : public velodrift::engine::Canvas {
 public:
  RecordingCanvas() : velodrift::engine::Canvas(u"page", 1.0f) {}
  void onPageLoaded() override { log.push_back("loaded " + orv::base::wideToUtf8(pageName)); }
  void onPageUnload() override {
    log.push_back("unload " + orv::base::wideToUtf8(pageName));
    if (unloading) unloading();
  }
  void onAWTComponentCreated(velodrift::engine::AWTComponent* c) override {
    log.push_back("created " + orv::base::wideToUtf8(c->name));
  }
  void onAWTComponentRemoved(velodrift::engine::AWTComponent* c) override {
    log.push_back("removed " + orv::base::wideToUtf8(c->name));
  }
  void onPaint(PAINTSTRUCT* paint) override {
    ++paints;
    velodrift::engine::Canvas::onPaint(paint);
  }
  std::vector<std::string> log;
  int paints = 0;
  std::function<void()> unloading;  // run as the page goes, after its log line
};

class Progress : public velodrift::engine::ProgressListener {
 public:
  void report(LPCWSTR message, LPCWSTR source, int percent) override {
    reports.push_back(orv::base::wideToUtf8(message) + "|" + orv::base::wideToUtf8(source) + "|" +
                      std::to_string(percent));
  }
  std::vector<std::string> reports;
};

class PageTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
    velodrift::engine::setFixedPointFormat(12, 4);
    mkdirs("pages");
    ASSERT_TRUE(frame_.open());
  }
  void TearDown() override {
    closeCanvas();
    frame_.close();
    velodrift::engine::closeArchives();
    orv::ui::useRealClock();
    TempRootTest::TearDown();
  }

  // A new canvas on the frame (the one before it goes).
  RecordingCanvas* canvas(float scale = 1.0f) {
    closeCanvas();
    canvas_ = new RecordingCanvas();
    canvas_->scale = scale;
    EXPECT_TRUE(frame_.addChild(canvas_, 0, 0, 240, 320));
    drain();
    return canvas_;
  }
  void closeCanvas() {
    if (!canvas_) return;
    canvas_->destroy();
    drain();
    delete canvas_;
    canvas_ = nullptr;
  }
  void load(const std::u16string& name, bool replace = true) {
    canvas_->loadPage(u"\\pages", name.c_str(), replace);
    drain();
  }

  void page(const std::string& name, const std::string& text) { writeHost("pages/" + name, text); }
  void picture(const std::string& name, int w, int h, std::uint32_t colour = 0x808080) {
    writeHost("pages/" + name, resgen::bmpFile(resgen::Picture(w, h, colour)));
  }
  void picture(const std::string& name, const resgen::Picture& p) { writeHost("pages/" + name, resgen::bmpFile(p)); }
  // A cube of one material (textured when a map is named).
  void model(const std::string& name, const std::string& material = "paint", const std::string& map = "") {
    resgen::Model3DS m;
    resgen::Material3DS mat;
    mat.name = material;
    mat.diffuse = resgen::Colour3DS{0x3060A0, false};
    if (!map.empty()) mat.texture = resgen::Map3DS{map};
    m.materials.push_back(mat);
    m.meshes.push_back(resgen::cubeMesh("box", material));
    writeHost("pages/" + name, resgen::write3ds(m));
  }
  void sound(const std::string& name) { writeHost("pages/" + name, resgen::wavFile({resgen::Tone{}}, 11025)); }

  // The texts of the message boxes shown since the last call.
  std::vector<std::string> boxes() {
    std::vector<std::string> texts;
    for (const auto& box : orv::ui::messageBoxLog()) texts.push_back(orv::base::wideToUtf8(box.text));
    orv::ui::clearMessageBoxLog();
    return texts;
  }

  // "big.properties" of `text` loaded over "good.properties" on a new canvas of `scale`: the boxes that load
  // showed, and the canvas, whose log holds what it heard from that load.
  std::vector<std::string> loadOverGood(const std::string& text, float scale = 1.0f) {
    page("big.properties", text);
    RecordingCanvas* p = canvas(scale);
    load(u"good.properties");
    p->log.clear();
    load(u"big.properties");
    return boxes();
  }
  // big.properties refused by one box that says `says`, and good.properties still shown (its sprite "a"
  // there), neither unloaded nor loaded again.
  void expectRefusedOverGood(const std::vector<std::string>& shown, const std::string& says) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("The page \"big.properties\" cannot be loaded: " + says, 0), 0u) << shown[0];
    EXPECT_TRUE(canvas_->log.empty());  // neither unloaded nor loaded
    EXPECT_EQ(std::u16string(canvas_->pageName), u"good.properties");
    EXPECT_NE(canvas_->findSprite(u"a"), nullptr);
  }

  Frame frame_;
  RecordingCanvas* canvas_ = nullptr;
};
