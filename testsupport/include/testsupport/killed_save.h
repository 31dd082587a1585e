// A tool killed while it writes a file through a save part beside it: the part stays, the file of the run
// before it stays as it was, and the next run's start takes that part away and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/temp_folder.h"

namespace orv::testsupport {

// In `folder`, with `file` its FILE (out.wav): the user's files whose names only look like a part (of
// another file, another form, ".out.wav.old.part" beside it) are made first, then `earlier` saves the file; the run
// `killed` (its command line with FILE, and as its text a sentence said until it is 100 kB) is killed once its output
// holds `speaking`; `readable` says whether the file is whole; the run `next` must leave the folder's names as they
// were before the kill and every user's file with its bytes.
inline void ExpectTheNextRunClearsTheKilledRunsPart(
    const TempFolder& folder, const std::string& file, const std::function<void()>& earlier,
    const std::function<std::vector<std::string>(const std::string&)>& killed, const std::string& speaking,
    const std::vector<std::string>& next, const std::function<bool(const std::string&)>& readable) {
  // The last three are named as a part of the file is, but with a middle no save writes: a word, fewer
  // digits than a save writes, more than it writes.
  const std::vector<std::string> users = {
      "out.wav.part",   ".out.wav.part",     ".out.wav.1.txt",   ".other.wav.1.part",
      "out.wav.Ab12Cd", ".out.wav.old.part", ".out.wav.1a.part", ".out.wav.0123456789abcdef012345678.part"};
  for (const std::string& name : users) std::ofstream(folder.path() + "/" + name) << "the user's " << name;
  earlier();
  const std::set<std::string> before = folder.names();
  std::string text;
  while (text.size() < 100'000) text += "The program reads this sentence aloud while the kill comes. ";
  {
    ProgramRun run(killed(text));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForOutput(speaking)) << run.output().substr(0, 400);
    run.Signal(SIGKILL);
    run.Wait();
  }
  std::set<std::string> left = folder.names();
  for (const std::string& name : before) left.erase(name);
  ASSERT_EQ(left.size(), 1u) << "the killed run's part";
  EXPECT_EQ(left.begin()->rfind(".out.wav.", 0), 0u) << *left.begin();
  EXPECT_TRUE(readable(file)) << "the earlier run's file";

  ProgramRun again(next);
  ASSERT_TRUE(again.started());
  ASSERT_EQ(again.Wait(), 0) << again.output().substr(0, 400);
  EXPECT_EQ(folder.names(), before);
  EXPECT_TRUE(readable(file));
  for (const std::string& name : users) {
    std::ifstream in(folder.path() + "/" + name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's " + name);
  }
}

}  // namespace orv::testsupport
