// The ending procedures: plurals, name and place endings, -man/-land/-mouth, and stacked endings.
#include "miravel/tts/program/wordclass/suffix_procedures.h"

#include <string>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/wordclass/services.h"
#include "suffix_fixture.h"

namespace miravel::tts::test {
namespace {

class SuffixProceduresTest : public SuffixFixture {};

struct Ending {
  const char* word;
  int answer;
  const char* morphs;  // the word's letters by morph afterwards, and its origin when one was set
};

TEST_F(SuffixProceduresTest, PluralEndings) {
  const Ending cases[] = {
      {"cats", kProcSuccess, "cat:- s:suf/s"},
      {"churches", kProcSuccess, "church:- es:suf/s"},
      {"headaches", kProcSuccess, "headache:- s:suf/s"},  // loses only the s
      {"abuses", kProcSuccess, "abuse:- s:suf/s"},
      {"uses", kProcSuccess, "use:- s:suf/s"},  // the ending begins the morph
      {"ponies", kProcSuccess, "pony:- s:suf/s"},
      {"ties", kProcSuccess, "tie:- s:suf/s"},  // one letter before the i
      {"goalies", kProcSuccess, "goalie:- s:suf/s"},
      {"potatoes", kProcSuccess, "potato:- es:suf/s"},
      {"canoes", kProcSuccess, "canoe:- s:suf/s"},
      {"aliases", kProcSuccess, "alias:- es:suf/s"},
      {"atlas", kProcFailure, "atlas:-"},
      {"socrates", kProcFailure, "socrates:- grk"},
      {"hypotheses", kProcFailure, "hypotheses:- latin"},
      {"carlos", kProcFailure, "carlos:- spnsh"},
      {"ortizes", kProcSuccess, "ortiz:- es:suf/s spnsh"},
      {"bus", kProcFailure, "bus:-"},
      {"virus", kProcFailure, "virus:-"},
      {"tennis", kProcFailure, "tennis:-"},
      {"gurus", kProcSuccess, "guru:- s:suf/s"},
      {"taxis", kProcSuccess, "taxi:- s:suf/s"},
      {"boss", kProcFailure, "boss:-"},
      {"as", kProcFailure, "as:-"},
      {"perhaps", kProcFailure, "perhaps:-"},
      {"cats{origin=frnch}", kProcFailure, "cats:- frnch"},
  };
  for (const Ending& c : cases) {
    bareWord(c.word);
    EXPECT_EQ(stripPluralSuffix(p), c.answer) << c.word;
    EXPECT_EQ(outcome(), c.morphs) << c.word;
    EXPECT_EQ(p.pluralFlag.value, c.answer == kProcSuccess ? 1 : 0) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(SuffixProceduresTest, ThePluralEndingIsSaidS) {
  bareWord("churches");
  ASSERT_EQ(stripPluralSuffix(p), kProcSuccess);
  EXPECT_EQ(stem(), "church");
  const StreamDesc& phones = p.stream(kStreamPhone);
  SyncNode* n = markNode(p, p.morphEndMark);
  ChartNode* link = n->fwd[kStreamPhone];
  ASSERT_TRUE(link && !link->isSync);
  EXPECT_EQ(fieldGet(phones, 0, asToken(link)->record), keys::phones("s").data()[0]);
}

TEST_F(SuffixProceduresTest, AKnownPluralEndingIsTakenAsItIs) {
  bareWord("oxes{plural=es}");
  EXPECT_EQ(stripPluralSuffix(p), kProcSuccess);
  EXPECT_EQ(outcome(), "ox:- es:suf/s");
  bareWord("atlas{plural=s}");
  EXPECT_EQ(stripPluralSuffix(p), kProcSuccess);
  EXPECT_EQ(outcome(), "atla:- s:suf/s");
}

TEST_F(SuffixProceduresTest, ManLandAndMouth) {
  const Ending cases[] = {
      {"human", kProcSuccess, "human:-"},  // fewer than three letters before the m
      {"woman", kProcSuccess, "woman:-"},
      {"chairwoman", kProcFailure, "chairwoman:-"},
      {"doorman", kProcFailure, "doorman:-"},  // the stem list keeps it whole
      {"chairman", kProcSuccess, "chair:- man:suf"},
      {"firemen", kProcSuccess, "fire:- men:suf"},
      {"scotland", kProcSuccess, "scot:- land:suf"},
      {"yarmouth", kProcSuccess, "yar:- mouth:suf"},
      {"homeland", kProcFailure, "homeland:-"},
      {"walk", kProcFailure, "walk:-"},
  };
  for (const Ending& c : cases) {
    bareWord(c.word);
    EXPECT_EQ(stripManLandMouthEnding(p), c.answer) << c.word;
    EXPECT_EQ(outcome(), c.morphs) << c.word;
  }
  bareWord("scotland");
  EXPECT_EQ(stripManLandMouthEnding(p), kProcSuccess);
  EXPECT_EQ(p.rootSplitAllowed.value, 0);
  // A root asked for by the user dictionary is not split at all.
  bareWord("chairman");
  p.rootMorphRequest.value = 1;
  EXPECT_EQ(stripManLandMouthEnding(p), kProcFailure);
  EXPECT_EQ(outcome(), "chairman:-");
}

TEST_F(SuffixProceduresTest, PlaceAndNameEndings) {
  const Ending cases[] = {
      {"johnson", kProcFailure, "john:- son:suf"},  // split, but no suffix follows the morph
      {"mason", kProcSuccess, "mason:-"},
      {"larsson", kProcSuccess, "larsson:-"},
      {"kingston", kProcFailure, "king:- ston:suf"},
      {"eggleston", kProcFailure, "eggle:- ston:suf"},
      {"benton", kProcSuccess, "benton:-"},
      {"clifton", kProcFailure, "clif:- ton:suf"},
      {"birmingham", kProcFailure, "birming:- ham:suf"},
      {"durham", kProcSuccess, "durham:-"},
      {"oxford", kProcFailure, "ox:- ford:suf"},
      {"canterbury", kProcSuccess, "canter:- bury:suf"},
      // A vowel among at least three letters before the ending splits it.
      {"nicolette", kProcFailure, "nicol:- ette:suf"},
      {"west", kProcSuccess, "west:-"},
      {"dove", kProcSuccess, "dove:-"},
      {"glove", kProcFailure, "glove:-"},
      {"walk", kProcFailure, "walk:-"},
  };
  for (const Ending& c : cases) {
    bareWord(c.word);
    EXPECT_EQ(stripPlaceNameEnding(p), c.answer) << c.word;
    EXPECT_EQ(outcome(), c.morphs) << c.word;
  }
  // With a suffix after the morph the split answers 0, keeps the root whole and tries a plural.
  bareWord("johnsons");
  p.morphEndMark = at(0, 7);
  p.suffixFound.value = 1;
  EXPECT_EQ(stripPlaceNameEnding(p), kProcSuccess);
  EXPECT_EQ(p.rootSplitAllowed.value, 0);
  EXPECT_EQ(stem(), "john");
}

TEST_F(SuffixProceduresTest, StackedAndOtherEndings) {
  const Ending cases[] = {
      {"capably", kProcSuccess, "cape:- able:suf ly:suf"},  // capab-ly is capable + ly
      {"baroness", kProcSuccess, "baron:- ess:suf"},
      // After -ess the agent-noun rule's own stem mark was never set: refused, nothing more split.
      {"waitress", kProcSuccess, "wait:- ress:suf"},
      {"professor", kProcSuccess, "profess:- or:suf"},
      {"biologist", kProcSuccess, "biologist:-"},
      {"freedom", kProcSuccess, "free:- dom:suf"},
      {"visionary", kProcSuccess, "vision:- ary:suf"},
      {"thermometer", kProcSuccess, "thermometer:-"},
      {"teacher", kProcSuccess, "teach:- er:suf"},
      {"photographer", kProcSuccess, "photographer:-"},
      {"freer", kProcSuccess, "freer:-"},
      {"runner", kProcSuccess, "run:- er:suf"},
      {"walked", kProcSuccess, "walk:- ed:suf/ed"},
      {"trustee", kProcSuccess, "trust:- ee:suf"},
  };
  for (const Ending& c : cases) {
    bareWord(c.word);
    EXPECT_EQ(wordclass::analyzeSuffixes(p), c.answer) << c.word;
    EXPECT_EQ(outcome(), c.morphs) << c.word;
  }
  bareWord("waitress");
  p.finalERepairMode.value = 1;
  EXPECT_EQ(stripAgentNounSuffix(p), kProcSuccess);
  EXPECT_EQ(p.finalERepairMode.value + p.suffixStripped.value, 0);
}

TEST_F(SuffixProceduresTest, InBeforeAnApostropheIsAnIngEnding) {
  bareWord("runnin'");
  p.wordEndMark = p.morphEndMark = at(0, 6);  // the apostrophe stands after the word
  EXPECT_EQ(stripIngSuffix(p), kProcSuccess);
  EXPECT_EQ(outcome(), "run:- in:suf/ing ':-");
  EXPECT_EQ(stem(), "run");
  bareWord("robin");
  EXPECT_EQ(stripIngSuffix(p), kProcFailure);
  EXPECT_EQ(outcome(), "robin:-");
}

}  // namespace
}  // namespace miravel::tts::test
