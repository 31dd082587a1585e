// What the tests of the pronunciation rules inside the whole program share: every subsystem's rules
// installed, the program set up, and a text read to its end.
#pragma once

#include <gtest/gtest.h>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts::test {

class WholeProgramFixture : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    installEnglishRules();
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  }
  // The engine's "set input text", then the flush that reads it to its end.
  void readAll(const char* text) {
    ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1);
    ASSERT_EQ(processAllInput(p), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
  }
};

}  // namespace miravel::tts::test
