// User dictionaries: the volumes' tables and file format, entry editing, and the lookup and restore the
// rule program asks its host for, on a chart drawn by the test.
#include "miravel/tts/engine/user_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/host.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/chart_text.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"

namespace {

namespace tts = miravel::tts;
using Volume = tts::UserDictionary;
using tts::MarkCell;
using tts::ShortCell;

class UserDictionary : public tts::test::ProgramFixture {
 protected:
  UserDictionary() : ProgramFixture(tts::kSynthesisHooks) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    synthesisHost_ = std::make_unique<tts::SynthesisHost>(p);
    p.host = synthesisHost_.get();
    ASSERT_EQ(tts::selectTextStream(p, "inp"), 0);
    set = tts::createUserDictionarySet(p);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override { tts::destroyUserDictionarySet(set); }

  std::string file(const std::string& name, const std::string& content) {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  static std::vector<std::pair<std::string, std::string>> entries(Volume& v) {
    std::vector<std::pair<std::string, std::string>> out;
    const char *key = nullptr, *value = nullptr;
    for (int r = tts::firstUserDictionaryEntry(v, &key, &value); r == 0;
         r = tts::nextUserDictionaryEntry(v, &key, &value)) {
      out.emplace_back(key, value);
    }
    return out;
  }
  std::string text() {
    std::string out;
    MarkCell a = mark(p.work->chartStart), b = mark(p.work->chartEnd);
    EXPECT_TRUE(tts::test::inpText(p, a, b, out));
    return out;
  }
  int apply(int volume, MarkCell& a, MarkCell& b) {
    ShortCell v;
    v.value = static_cast<std::int16_t>(volume);
    return tts::applyUserDictionary(p, v, a, b);
  }
  int restore(int volume, MarkCell& a, MarkCell& b) {
    ShortCell v;
    v.value = static_cast<std::int16_t>(volume);
    return tts::restoreDictionaryKey(p, v, a, b);
  }
  void activate() { tts::synthesisState(p)->activeDictionary = set; }

  tts::UserDictionarySet* set = nullptr;

 private:
  std::unique_ptr<tts::SynthesisHost> synthesisHost_;
  orv::testsupport::TempFolder folder_{"orvane-userdict"};
};

TEST_F(UserDictionary, VolumesSizeTheirTablesByTheirFirstUse) {
  Volume& edited = *set->volumes[0];
  EXPECT_EQ(edited.state, 0);
  ASSERT_EQ(tts::setUserDictionaryEntry(edited, "a", "b"), 0);
  EXPECT_EQ(edited.table->bucketCount(), 257u);  // 256 asked, raised to a prime
  EXPECT_EQ(edited.state, 2);

  // 30 bytes: 30 / 15 = 2 asked, made odd: 3.
  const std::string thirty = "abc\tdef\nghi\tjkl\nmno\tpqrstuvwx\n";
  ASSERT_EQ(thirty.size(), 30u);
  Volume& loaded = *set->volumes[1];
  ASSERT_EQ(tts::loadUserDictionary(loaded, p, file("thirty.dic", thirty).c_str()), 0);
  EXPECT_EQ(loaded.table->bucketCount(), 3u);
  EXPECT_EQ(entries(loaded).size(), 3u);

  // Fewer than 15 bytes ask for nothing: 256, so 257.
  Volume& small = *set->volumes[2];
  ASSERT_EQ(tts::loadUserDictionary(small, p, file("small.dic", "a\tb\n").c_str()), 0);
  EXPECT_EQ(small.table->bucketCount(), 257u);

  // The key abc lands in bucket 124 of a table of 211.
  EXPECT_EQ(miravel::platform::StringHashTable(0, true, true).bucketOf("abc"), 124u);
}

TEST_F(UserDictionary, LoadingSkipsLinesThatAreNoEntries) {
  const std::string path = file("user.dic",
                                "  nyc\tnew york city\n"  // leading white space before the key
                                "key\n"                   // no tab
                                "k\x01y\tvalue\n"         // a key character the text stream has no token for
                                "bad\tva\x01ue\n"         // the same in the value
                                "two\tword  blanks\n"     // both blanks kept
                                "tab\tin\tvalue\n"        // a tab inside the value becomes a blank
                                "trail \t \t value  \n"   // blanks and tabs around are dropped
                                "nothing\t  \n"           // a key without value
                                "blank\t\r\n"             // nor with a value of white space only
                                "cr\t\r\fvalue\n"         // other white space before the value is dropped too
                                "\n"
                                "last\tline");  // not ended by a newline
  Volume& v = *set->volumes[1];
  ASSERT_EQ(tts::loadUserDictionary(v, p, path.c_str()), 0);
  EXPECT_STREQ(tts::userDictionaryValue(v, "nyc"), "new york city");
  EXPECT_STREQ(tts::userDictionaryValue(v, "two"), "word  blanks");
  EXPECT_STREQ(tts::userDictionaryValue(v, "tab"), "in value");
  EXPECT_STREQ(tts::userDictionaryValue(v, "trail"), "value");
  EXPECT_STREQ(tts::userDictionaryValue(v, "cr"), "value");
  for (const char* missing :
       {"key", "k\x01y", "bad", "nothing", "blank", "last", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(tts::userDictionaryValue(v, missing), nullptr) << (missing ? missing : "null");
  }
  EXPECT_EQ(entries(v).size(), 5u);
  EXPECT_EQ(v.state, 2);
  EXPECT_EQ(std::string(v.fileName), path);

  // A missing file, and an empty one, which loads nothing and makes no table.
  EXPECT_EQ(tts::loadUserDictionary(*set->volumes[0], p, (path + ".none").c_str()), 1);
  EXPECT_EQ(tts::loadUserDictionary(*set->volumes[0], p, file("empty.dic", "").c_str()), 0);
  EXPECT_EQ(set->volumes[0]->table, nullptr);
  EXPECT_EQ(set->volumes[0]->state, 0);
}

// The line buffer holds 703 characters with the newline. A longer line is dropped whole: its tail is not
// read as a line of its own.
TEST_F(UserDictionary, ALineLongerThanTheBufferIsSkippedWhole) {
  const std::string fits = "fits\t" + std::string(702 - 5, 'x');  // 702 characters and the newline
  const std::string tooLong = "long\t" + std::string(703 - 5 - 10, 'y') + "tail\tbogus";  // 703 and the newline
  ASSERT_EQ(fits.size(), 702u);
  ASSERT_EQ(tooLong.size(), 703u);
  Volume& v = *set->volumes[0];
  ASSERT_EQ(tts::loadUserDictionary(v, p, file("long.dic", fits + "\n" + tooLong + "\nafter\tkept\n").c_str()), 0);
  ASSERT_NE(tts::userDictionaryValue(v, "fits"), nullptr);
  EXPECT_EQ(std::string(tts::userDictionaryValue(v, "fits")), std::string(512, 'x'));  // values are cut to 512
  EXPECT_EQ(tts::userDictionaryValue(v, "long"), nullptr);
  EXPECT_EQ(tts::userDictionaryValue(v, "tail"), nullptr);
  EXPECT_STREQ(tts::userDictionaryValue(v, "after"), "kept");
  EXPECT_EQ(entries(v).size(), 2u);
}

// A key or value cut where a blank falls loses the blank as a shorter line's would, so that the volume,
// saved, reads back the same.
TEST_F(UserDictionary, EntriesCutAtABlankLoadBackTheSame) {
  const std::string key = std::string(127, 'k') + " tail", value = std::string(511, 'v') + " rest";
  Volume& v = *set->volumes[0];
  ASSERT_EQ(tts::loadUserDictionary(v, p, file("cut.dic", key + "\t" + value + "\n").c_str()), 0);
  const auto loaded = entries(v);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].first, std::string(127, 'k'));
  EXPECT_EQ(loaded[0].second, std::string(511, 'v'));
  const std::string path = file("cut-saved.dic", "");
  ASSERT_EQ(tts::saveUserDictionary(v, path.c_str()), 0);
  Volume& back = *set->volumes[1];
  ASSERT_EQ(tts::loadUserDictionary(back, p, path.c_str()), 0);
  EXPECT_EQ(entries(back), loaded);
}

TEST_F(UserDictionary, NewerEntriesShadowOlderOnesAndRemovalUncoversThem) {
  Volume& v = *set->volumes[0];
  ASSERT_EQ(tts::loadUserDictionary(v, p, file("twice.dic", "word\tfirst\nword\tsecond\n").c_str()), 0);
  EXPECT_STREQ(tts::userDictionaryValue(v, "word"), "second");
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "word", nullptr), 0);
  EXPECT_STREQ(tts::userDictionaryValue(v, "word"), "first");

  // Setting a key replaces its newest entry rather than stacking another.
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "word", "third"), 0);
  EXPECT_STREQ(tts::userDictionaryValue(v, "word"), "third");
  EXPECT_EQ(entries(v).size(), 1u);

  // Removing a key that is not there changes nothing.
  Volume& fresh = *set->volumes[1];
  EXPECT_EQ(tts::setUserDictionaryEntry(fresh, "none", nullptr), 0);
  EXPECT_EQ(fresh.state, 1);
  EXPECT_TRUE(entries(fresh).empty());

  // Keys are cut to 128 characters and values to 512.
  const std::string longKey(200, 'k');
  ASSERT_EQ(tts::setUserDictionaryEntry(fresh, longKey.c_str(), std::string(600, 'v').c_str()), 0);
  const auto all = entries(fresh);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, std::string(128, 'k'));
  EXPECT_EQ(all[0].second, std::string(512, 'v'));
  ASSERT_EQ(tts::setUserDictionaryEntry(fresh, longKey.c_str(), "short"), 0);
  EXPECT_EQ(entries(fresh).size(), 1u) << "the longer key names the entry stored under its cut form";
}

// Removing the entry a walk stands on ends the walk instead of leaving it on freed memory.
TEST_F(UserDictionary, ChangingAVolumeEndsItsWalk) {
  Volume& v = *set->volumes[0];
  for (const char* k : {"a", "b", "c"}) ASSERT_EQ(tts::setUserDictionaryEntry(v, k, "x"), 0);
  const char *key = nullptr, *value = nullptr;
  ASSERT_EQ(tts::firstUserDictionaryEntry(v, &key, &value), 0);
  const std::string first = key;
  ASSERT_EQ(tts::setUserDictionaryEntry(v, first.c_str(), nullptr), 0);
  EXPECT_EQ(tts::nextUserDictionaryEntry(v, &key, &value), 4);
  ASSERT_EQ(tts::firstUserDictionaryEntry(v, &key, &value), 0);
  EXPECT_NE(std::string(key), first);
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "d", "y"), 0);
  EXPECT_EQ(tts::nextUserDictionaryEntry(v, &key, &value), 4);
}

// A volume is read whole from its file: a file longer than kDictionaryFileBytes (sized so, or grown past
// it as it is read) or of more than kDictionaryFileEntries entries is refused as one that cannot be read,
// and the volume keeps what it held, without a table made for the file.
TEST_F(UserDictionary, AFilePastTheLimitsLoadsNothing) {
  Volume& v = *set->volumes[0];
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "kept", "as it was"), 0);
  const std::string sparse = file("sparse.dic", "a\tb\n");
  std::filesystem::resize_file(sparse, static_cast<std::uintmax_t>(tts::kDictionaryFileBytes) + 1);
  auto entry = [](std::size_t i) { return "k" + std::to_string(i) + "\tv\n"; };
  std::string many;
  for (std::size_t i = 0; i <= tts::kDictionaryFileEntries; ++i) many += entry(i);
  // One line of the limit's length with the newline: the last byte that may be read ends it.
  const std::string full = "big\t" + std::string(600, 'x') + "\n";
  std::string atLimit;
  while (atLimit.size() + full.size() <= static_cast<std::size_t>(tts::kDictionaryFileBytes)) atLimit += full;
  atLimit +=
      "end\t" + std::string(static_cast<std::size_t>(tts::kDictionaryFileBytes) - atLimit.size() - 5, 'y') + "\n";
  ASSERT_EQ(atLimit.size(), static_cast<std::size_t>(tts::kDictionaryFileBytes));
  struct Case {
    const char* name;
    std::string path;
    int answer;
  } cases[] = {
      {"a sparse file one byte past the limit", sparse, 1},
      {"one entry more than the limit", file("many.dic", many), 1},
      {"the limit's bytes", file("full.dic", atLimit), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume& into = *set->volumes[1];
    EXPECT_EQ(tts::loadUserDictionary(into, p, c.path.c_str()), c.answer);
    EXPECT_EQ(into.table != nullptr, c.answer == 0);
  }
  EXPECT_NE(tts::userDictionaryValue(*set->volumes[1], "end"), nullptr);
  // A refused file leaves a volume that holds entries as it was.
  EXPECT_EQ(tts::loadUserDictionary(v, p, file("many-again.dic", many).c_str()), 1);
  EXPECT_EQ(entries(v), (std::vector<std::pair<std::string, std::string>>{{"kept", "as it was"}}));
  EXPECT_EQ(v.table->bucketCount(), 257u);
  many.erase(many.size() - entry(tts::kDictionaryFileEntries).size());
  Volume& at = *set->volumes[2];
  ASSERT_EQ(tts::loadUserDictionary(at, p, file("at.dic", many).c_str()), 0);
  EXPECT_EQ(entries(at).size(), tts::kDictionaryFileEntries);
}

// Keys whose hashes are all equal (each pair of letters "bq" or "ca": 16 times 'b' plus 'q' is 16 times 'c'
// plus 'a') are each found, walked and removed as keys spread over the buckets are; a key of the same hash
// that is not there is not found.
TEST_F(UserDictionary, KeysOfOneHashAreFoundAndRemovedOneByOne) {
  constexpr int kPairs = 15;
  std::vector<std::string> keys;
  for (int bits = 0; bits < (1 << kPairs); ++bits) {
    std::string k;
    for (int i = 0; i < kPairs; ++i) k += (bits >> i) & 1 ? "ca" : "bq";
    keys.push_back(k);
  }
  const std::uint32_t hash = miravel::platform::StringHashTable::hash(keys[0]);
  for (const std::string& k : keys) ASSERT_EQ(miravel::platform::StringHashTable::hash(k), hash) << k;
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i) text += keys[i] + "\t" + std::to_string(i) + "\n";
  Volume& v = *set->volumes[0];
  ASSERT_EQ(tts::loadUserDictionary(v, p, file("one-hash.dic", text).c_str()), 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char* value = tts::userDictionaryValue(v, keys[i].c_str());
    ASSERT_NE(value, nullptr) << keys[i];
    EXPECT_EQ(std::string(value), std::to_string(i));
  }
  const std::string absent = std::string(2 * kPairs - 2, 'b') + "cb";
  EXPECT_EQ(tts::userDictionaryValue(v, absent.c_str()), nullptr);
  // All in one bucket, newest first: the walk gives them in the reverse of the file's order.
  const auto walked = entries(v);
  ASSERT_EQ(walked.size(), keys.size());
  EXPECT_EQ(walked.front().first, keys.back());
  EXPECT_EQ(walked.back().first, keys.front());
  for (std::size_t i = 0; i < keys.size(); i += 2)
    ASSERT_EQ(tts::setUserDictionaryEntry(v, keys[i].c_str(), nullptr), 0);
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(tts::userDictionaryValue(v, keys[i].c_str()) != nullptr, i % 2 == 1) << keys[i];
  EXPECT_EQ(entries(v).size(), keys.size() / 2);
}

TEST_F(UserDictionary, SavedVolumesLoadBackEntryForEntry) {
  Volume& v = *set->volumes[2];
  EXPECT_EQ(tts::saveUserDictionary(v, file("none.dic", "").c_str()), 0);  // no table: an empty file
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "nyc", "new york city"), 0);
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "dr", "doctor"), 0);
  ASSERT_EQ(tts::setUserDictionaryEntry(v, "two  blanks", "a  b"), 0);
  const std::string path = file("saved.dic", "");
  ASSERT_EQ(tts::saveUserDictionary(v, path.c_str()), 0);
  EXPECT_EQ(v.state, 2) << "saving leaves the state";

  std::string expected;
  for (const auto& [key, value] : entries(v)) expected += key + "\t" + value + "\n";
  EXPECT_EQ(read(path), expected);

  Volume& back = *set->volumes[0];
  ASSERT_EQ(tts::loadUserDictionary(back, p, path.c_str()), 0);
  auto sorted = [](std::vector<std::pair<std::string, std::string>> e) {
    std::sort(e.begin(), e.end());
    return e;
  };
  EXPECT_EQ(sorted(entries(back)), sorted(entries(v)));

  EXPECT_EQ(tts::saveUserDictionary(v, (path + "/no/folder").c_str()), 1);
  EXPECT_EQ(tts::saveUserDictionary(v, nullptr), 1);
  // A write that fails when the text is flushed is reported, not taken for a saved file.
  if (std::ifstream("/dev/full")) {
    EXPECT_EQ(tts::saveUserDictionary(v, "/dev/full"), 1);
  }
}

// A save with each of its write calls failing in turn (a full disk, a failing one, a file too large) and
// killed at each: the file is the old dictionary or the new one, never a part of it, and a failure is
// reported.
TEST_F(UserDictionary, ASaveFailingOrKilledAtAnyWriteLeavesTheOldFileOrTheNew) {
  namespace ts = orv::testsupport;
  Volume& v = *set->volumes[2];
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(tts::setUserDictionaryEntry(v, ("word" + std::to_string(i)).c_str(), "a spoken form"), 0);
  const std::string old = "old\tthe old entry\n";
  const std::string path = file("kept.dic", old);
  ts::WriteFault clean;
  clean.root = std::filesystem::canonical(std::filesystem::path(path).parent_path()).string();
  const auto calls = ts::forkWithWriteFault(clean, [&] { return tts::saveUserDictionary(v, path.c_str()); }).calls;
  ASSERT_GE(calls.size(), 5u);
  const std::string saved = read(path);
  std::ofstream(path, std::ios::trunc) << old;
  ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
    int result = -1;
    if (fault.kill) {
      EXPECT_TRUE(ts::forkWithWriteFault(fault, [&] { return tts::saveUserDictionary(v, path.c_str()); }).killed());
    } else {
      ts::ArmedWriteFault armed(fault);
      result = tts::saveUserDictionary(v, path.c_str());
    }
    const std::string now = read(path);
    EXPECT_TRUE(now == old || now == saved) << where << ": " << now.size() << " bytes";
    if (!fault.kill) {
      EXPECT_EQ(now, result == 0 ? saved : old) << where;
    }
    std::ofstream(path, std::ios::trunc) << old;
  });
}

TEST_F(UserDictionary, ApplyReplacesASpanOnlyWithAnActiveSet) {
  ASSERT_EQ(tts::setUserDictionaryEntry(*set->volumes[1], "nyc", "new york city"), 0);
  tts::test::SentenceChart& s = sentence("in nyc today");
  MarkCell a = s.mark(s.wordStart(1)), b = s.mark(s.wordEnd(1));
  const std::string before = chartDump(p);
  EXPECT_EQ(apply(1, a, b), 1) << "no active set";
  EXPECT_EQ(restore(1, a, b), 1);
  EXPECT_EQ(chartDump(p), before);

  activate();
  EXPECT_EQ(apply(0, a, b), 1) << "another volume";
  EXPECT_EQ(apply(3, a, b), 1) << "no such volume";
  EXPECT_EQ(restore(-1, a, b), 1);
  EXPECT_EQ(chartDump(p), before);
  ASSERT_EQ(apply(1, a, b), 0);
  EXPECT_EQ(text(), "in new york city today");
  ASSERT_EQ(restore(1, a, b), 0);
  EXPECT_EQ(text(), "in nyc today");

  // A key without value keeps its text for a restore, which puts the same text back.
  MarkCell c = s.mark(s.wordStart(2)), d = s.mark(s.wordEnd(2));
  EXPECT_EQ(apply(1, c, d), 1);
  EXPECT_STREQ(set->volumes[1]->keyBuffer, "today");
  EXPECT_EQ(restore(1, c, d), 0);
  EXPECT_EQ(text(), "in nyc today");
  EXPECT_EQ(restore(0, c, d), 1) << "nothing kept in volume 0";

  // A value with a character the text stream has no token for is refused before the chart is touched.
  ASSERT_EQ(tts::setUserDictionaryEntry(*set->volumes[1], "in", "\x01"), 0);
  MarkCell e = s.mark(s.wordStart(0)), f = s.mark(s.wordEnd(0));
  const std::string kept = chartDump(p);
  EXPECT_EQ(apply(1, e, f), 1);
  EXPECT_EQ(chartDump(p), kept);

  // A set with an error state and a volume without table answer no.
  EXPECT_EQ(tts::lookupUserDictionarySpan(*set, 2, a, b), 2);
  set->errorState = 2;
  EXPECT_EQ(tts::lookupUserDictionarySpan(*set, 1, a, b), 2);
  EXPECT_EQ(tts::restoreUserDictionarySpan(*set, 1, a, b), 2);
  set->errorState = 0;
}

// A span of 80 characters is looked up; a longer one is not, and leaves nothing that a restore could put
// back in its place (a cut key would shorten the word).
TEST_F(UserDictionary, SpansLongerThanEightyCharactersAreNotLookedUp) {
  activate();
  for (std::size_t length : {80u, 81u}) {
    const std::string key(length, 'a');
    ASSERT_EQ(tts::setUserDictionaryEntry(*set->volumes[0], key.c_str(), "b"), 0);
    ASSERT_EQ(tts::setUserDictionaryEntry(*set->volumes[0], std::string(79, 'a').c_str(), "cut"), 0);
    tts::test::SentenceChart& s = sentence(key);
    MarkCell a = s.mark(s.wordStart(0)), b = s.mark(s.wordEnd(0));
    const std::string before = chartDump(p);
    if (length == 80) {
      EXPECT_EQ(apply(0, a, b), 0);
      EXPECT_EQ(text(), "b");
    } else {
      EXPECT_EQ(apply(0, a, b), 1);
      EXPECT_EQ(chartDump(p), before);
      EXPECT_EQ(restore(0, a, b), 1);
      EXPECT_EQ(chartDump(p), before);
    }
  }
}

// Marks off the text stream are refused.
TEST_F(UserDictionary, MarksOffTheTextStreamAreRefused) {
  activate();
  ASSERT_EQ(tts::setUserDictionaryEntry(*set->volumes[0], "dog", "cat"), 0);
  tts::test::SentenceChart& s = sentence("the dog");
  MarkCell a = s.mark(s.wordStart(1)), none;
  EXPECT_EQ(tts::lookupUserDictionarySpan(*set, 0, a, none), 3);
  EXPECT_EQ(tts::lookupUserDictionarySpan(*set, 0, none, a), 3);
  EXPECT_EQ(text(), "the dog");
}

}  // namespace
