// Names looked up at compile time agree with the definition the runtime reads, and the named key lists
// are the lists of that number.
#include "miravel/tts/program/names.h"

#include <gtest/gtest.h>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

static_assert(names::stream<"word"> == kStreamWord);
static_assert(names::field<"word", "category"> == 1);
static_assert(names::value<"word", "category", "noun"> == 10);
static_assert(names::value<"phone", "manner_of_artic", "undefined"> == 10);
static_assert(names::value<"inp", "name", "a"> == 1 && names::value<"inp", "name", "GAP"> == 0);
static_assert(names::value<"inp", "name", "`"> == 76);  // the first of the two grave accents
static_assert(lists::animalWords == 51);

// Every stream, field and value name of the compile-time tables is the definition's, at the same number.
TEST(NamesTest, TheCompileTimeTablesAreTheDefinition) {
  const ProgramDef& def = englishProgramDef();
  ASSERT_EQ(def.streamCount, 9);
  for (int s = 0; s < def.streamCount; ++s) {
    const StreamDesc& sd = def.streams[s];
    const names::StreamFields& nf = names::kStreams[s];
    EXPECT_EQ(nf.name, sd.name);
    ASSERT_EQ(nf.count, sd.fieldCount) << sd.name;
    for (int f = 0; f < sd.fieldCount; ++f) {
      EXPECT_STREQ(nf.fields[f].name, sd.fields[f].name);
      EXPECT_EQ(nf.fields[f].kind, sd.fields[f].kind);
      EXPECT_EQ(nf.fields[f].offset, sd.fields[f].offset);
      if (s == kStreamInp && f == 0) continue;  // the inp key is named by its characters
      ASSERT_EQ(nf.fields[f].valueCount, sd.fields[f].valueCount) << sd.fields[f].name;
      for (int v = 0; v < sd.fields[f].valueCount; ++v)
        EXPECT_STREQ(nf.fields[f].valueNames[v], sd.fields[f].valueNames[v]);
    }
  }
}

}  // namespace
}  // namespace miravel::tts
