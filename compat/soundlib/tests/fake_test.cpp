#include "compat/soundlib/fake.h"

#include <gtest/gtest.h>

namespace fake = orv::soundlib::fake;

TEST(SoundLibFake, StreamsEndAfterTheirScriptedPlayingTime) {
  fake::reset();
  fake::addStream("\\a.mp3", 1000);
  ASSERT_TRUE(FSOUND_Init(22050, 32, 2));
  FSOUND_STREAM* s = FSOUND_Stream_OpenFile("\\a.mp3", 0x202029, 0);
  int ch = FSOUND_Stream_Play(-1, s);
  EXPECT_EQ(ch, 0);
  fake::advance(600);
  FSOUND_SetPaused(ch, true);
  // Paused time does not count: 600 before the pause and 400 after it make up the scripted 1000.
  fake::advance(5000);
  EXPECT_TRUE(FSOUND_IsPlaying(ch));
  FSOUND_SetPaused(ch, false);
  fake::advance(400);
  EXPECT_FALSE(FSOUND_IsPlaying(ch));
  EXPECT_EQ(fake::calls()[1], "FSOUND_Stream_OpenFile(\\a.mp3, 0x202029, 0) = stream");
  EXPECT_EQ(fake::calls()[2], "FSOUND_Stream_Play(-1, \\a.mp3) = 0");
  FSOUND_Close();
  EXPECT_FALSE(FSOUND_Stream_Close(s));  // freed with the library
}

TEST(SoundLibFake, FailedInitsAndUnknownFilesFailQuietly) {
  fake::reset();
  fake::addStream("\\a.mp3", 1000);
  fake::failInits(2);
  EXPECT_FALSE(FSOUND_Init(22050, 32, 2));
  // The path is registered, but no init has succeeded yet, so the open fails.
  EXPECT_EQ(FSOUND_Stream_OpenFile("\\a.mp3", 0, 0), nullptr);
  EXPECT_FALSE(FSOUND_Init(22050, 32, 2));
  EXPECT_TRUE(FSOUND_Init(22050, 32, 2));
  EXPECT_EQ(FSOUND_Stream_OpenFile("\\b.mp3", 0, 0), nullptr);
  // Registered as a stream, which does not make it loadable as a module.
  EXPECT_EQ(FMUSIC_LoadSong("\\a.mp3"), nullptr);
  EXPECT_FALSE(FMUSIC_PlaySong(nullptr));
  fake::reset();
}
