#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"

namespace {

TEST(Script, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"tap 1 2\n\n# comment\nfly 3 4\n", "line 4: unknown command 'fly'"},
      {"tap 240 10\n", "line 1: 'tap' needs a point on the 240x320 screen"},
      {"wait\n", "line 1: 'wait' takes 1 argument"},
      {"key 1 2\nkey NOSUCHKEY down\n", "line 1: 'key' takes down or up"},
      {"answer MAYBE\n", "line 1: unknown answer 'MAYBE'"},
  };
  for (const Case& c : cases) {
    std::vector<orv::ui::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(orv::ui::parse_script(c.text, &steps, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Script, StepsExpandTapsAndKeyPresses) {
  std::vector<orv::ui::ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(orv::ui::parse_script("tap 5 6\nkey APP1\nkey up down\ntype hello world\n", &steps, &error)) << error;
  std::vector<std::string> verbs;
  for (auto& s : steps) verbs.push_back(s.verb + "@" + std::to_string(s.line));
  EXPECT_EQ(verbs, (std::vector<std::string>{"down@1", "up@1", "keydown@2", "keyup@2", "keydown@3", "type@4"}));
  EXPECT_EQ(steps.back().args[0], "hello world");
}

TEST(Script, AnErrorWhileRunningStopsWithTheLineNumber) {
  std::vector<std::string> errors;
  orv::ui::set_script_error_handler([&](const std::string& e) { errors.push_back(e); });
  std::string error;
  ASSERT_TRUE(orv::ui::start_script_text("wait 1\n\nscreenshot /nonexistent/dir/x.png\nquit\n", "run.script", &error));
  MSG msg;
  for (int i = 0; i < 100 && errors.empty(); ++i) PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) || WaitMessage();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("run.script:3: ", 0), 0u) << errors[0];
  EXPECT_FALSE(orv::ui::script_running());
  orv::ui::set_script_error_handler(nullptr);
  orv::ui::use_real_clock();
}

TEST(Script, ScreenshotAndQuitEndTheMessageLoop) {
  std::string png = testing::TempDir() + "/shot.png";
  std::string error;
  ASSERT_TRUE(orv::ui::start_script_text("wait 100\nscreenshot " + png + "\n", "shot.script", &error));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);  // the end of the script quits
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  EXPECT_TRUE(orv::ui::read_png(png, &w, &h, &rgb, &error)) << error;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  orv::ui::use_real_clock();
}

}  // namespace
