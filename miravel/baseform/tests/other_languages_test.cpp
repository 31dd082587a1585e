/*
 * Runs short phoneme texts through the phone mappers for British English, French, Portuguese,
 * Spanish, Italian, German and Japanese, and compares the resulting phone strings. No speech
 * output is involved: each test makes one mapper, builds its tables, which has to come first, and
 * then reuses it for all its texts. A text that cannot be converted must give no result at all
 * rather than a partial one. The cases are chosen in near pairs, where the same symbol gives
 * another phone because its stress, its neighbours or its place in the word differ.
 */
#include <gtest/gtest.h>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

using testing::convertWith;

TEST(PhoneMapperEnGb, Conversions) {
  PhoneMapperEnGb mapper;
  // Stops the test here if the table does not load, with the table's own message, since each
  // conversion below would fail as well.
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // "`[" and "]" enclose a word, "." starts a syllable and the digit after it is the stress. Final
  // "t" gives "TD" in "B EH TD", but "T" before the "L" of "B OY T AX L". "R" gives "ER" with
  // stress 1 and "AX" with stress 0.
  struct Case {
    const char* phonemes;
    const char* phones;
  } cases[] = {
      {"`[.1saw]", "S AA W"},  // "AA" is never rewritten
      {"`[.1kam]", "K AA M"},           {"`[.1bEt]", "B EH TD"},  {"`[.1kAts]", "K AE TS"},
      {"`[.1dAk.0tx]", "D AE KD T AX"}, {"`[.hIt]", "HH IX TD"},  // "I" in every context
      {"`[.1hIt]", "HH IX TD"},         {"`[.0bRd]", "B AX DD"},  {"`[.1bRd]", "B ER DD"},
      {"`[.1bOt.0L]", "B OY T AX L"},   {"`[.1h@t]", "HH OH TD"}, {"`[.1hX]", "HH AX"},
      {"`[.1lIt.0M]", "L IX T AX M"},
  };
  for (const Case& c : cases) EXPECT_EQ(convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
  // "R" needs a stress digit to choose between "AX" and "ER", so "`[.bRd]" fails, although
  // "`[.hIt]" passes without one. In the other three texts "?", "F" and "N" are what cannot be
  // mapped.
  for (const char* failing : {"`[.bRd]", "`[.1bE?]", "`[.1bEF]", "`[.1bAt.0N]"}) {
    EXPECT_EQ(convertWith(mapper, failing), std::nullopt) << failing;
  }
}

TEST(PhoneMapperFrFr, Conversions) {
  PhoneMapperFrFr mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // A name in quotes is one symbol: 'oe~' gives the single phone "UN", while 'ng' gives two, "N_
  // G_". The hex escapes end at "<" or ">", which are not hex digits, so "\xC9>" is two bytes.
  struct Case {
    const char* phonemes;
    const char* phones;
  } cases[] = {
      {"`[.1b'oe~']", "B_ UN"},
      {"`[.1'ng']", "N_ G_"},
      {"`[.0ka.1fe]", "K_ A_ F_ \xC9>"},
      {"`[ka.fe]", "K_ A_ F_ \xC9>"},  // stress digits change no mapping
      {"`[.1pEr] `[.1Sa] `[.1Ca]", "P_ \xC9< R_ CH A_ CH A_"},
      {"`[.1'a~'] `[.1'E~'] `[.1'o~']", "AN IN ON"},
      {"`[.1'eu'.0'oe'] `[.1a'nj'o]", "E> E< A_ GN O>"},
      {"`[.1Ryt] `[.1Hi] `[.1jx]", "R_ U_ T_ UU I_ Y_ E="},
  };
  for (const Case& c : cases) EXPECT_EQ(convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
  // Without quotes "o~" is read as "o" and a stray "~", so it fails where 'o~' passes; "h" and
  // 'oe~~' have no phone either.
  for (const char* failing : {"`[.1bo~]", "`[.1h]", "`[.1'oe~~']"}) {
    EXPECT_EQ(convertWith(mapper, failing), std::nullopt) << failing;
  }
}

TEST(PhoneMapperPtBr, Conversions) {
  PhoneMapperPtBr mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // The first list must convert and the second must fail. An "a" gives "AS" when stressed, "AA"
  // when unstressed inside the text and "AO" when it ends it, so "`[.1ka.0sa]" gives "KH AS SH
  // AO". Final "s" gives "SO", but "SH" if a vowel follows, even in the next word. The failing
  // texts have a last vowel without a stress digit and the unknown symbol "q".
  testing::expectConversions(
      mapper,
      {
          {"`[.1ka.0sa]", "KH AS SH AO"},
          {"`[.0ka.1sa]", "KH AA SH AS"},
          {"`[.ka.1sa]", "KH AO SH AS"},
          {"`[.1pe.0sa]", "PH ES SH AO"},
          {"`[.0pe.1sa]", "PH EA SH AS"},
          {"`[.pe.1sa]", "PH EO SH AS"},
          {"`[.1pi.0ta] `[.1po.0ti] `[.1tu.0do]", "PH IS TH AO PH OS TH IO TH US DH OO"},
          {"`[.0ka.0sas]", "KH AA SH AA SO"},  // an unstressed vowel before the last phone stays
          {"`[.1ma'a~''Y']", "MH AS AY"},
          {"`[.1p'a~''W']", "PH AW"},
          {"`[.1p'o~''W']", "PH ON W"},
          {"`[.1p'o~''Y']", "PH OY"},
          {"`[.1mas] `[.1a]", "MH AS SH AS"},  // the next phone is looked for across the word end
          {"`[.1sas.0ta]", "SH AS SO TH AO"},
          {"`[.1ro'Y']", "RH OS Y"},
          {"`[.1mar'Y'] `[.1mar'W']", "MH AS RO Y MH AS RO W"},
          {"`[.1b'e~']", "BH EN"},  // a nasal vowel ends the text unchanged
          {"`[.1'ly'a.0'u~']", "LL AS UN"},
      },
      {"`[.1ka.tu]", "`[.1kaq]"});
}

TEST(PhoneMapperEsEs, Conversions) {
  PhoneMapperEsEs mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // Consonants depend on their neighbours. "b" gives "BH" at the start and after "m", "BF" between
  // vowels and after "l", and "BO" before "s"; "d" differs in that it stays "DH" after "l". "n"
  // follows the next consonant: "MH" before "b", "NF" before "f", "NG" before "g". In
  // "`[.0ek.1sa]" two symbols merge into the one phone "GS". A vowel without a stress digit fails,
  // as "`[.ka.1sa]" shows.
  testing::expectConversions(mapper,
                             {
                                 {"`[.1ka.0sa]", "KH AS SH AO"},
                                 {"`[.0ka.1sa]", "KH AA SH AS"},
                                 {"`[.1ka.0a]", "KH AS AO"},
                                 {"`[.0a.1ba]", "AA BF AS"},
                                 {"`[.1ba.0ba]", "BH AS BF AO"},
                                 {"`[.0am.1bos]", "AA MH BH OS SO"},
                                 {"`[.0al.1ba]", "AA LO BF AS"},
                                 {"`[.1ka.0bra]", "KH AS BF RH AO"},
                                 {"`[.1da.0do]", "DH AS DF OO"},
                                 {"`[.0el.1do]", "EA LO DH OS"},
                                 {"`[.1ga.0to]", "GH AS TH OO"},
                                 {"`[.0an.1gel]", "AA NG GH ES LO"},
                                 {"`[.1ten.0go]", "TH ES NG GH OO"},
                                 {"`[.0kon.1fi]", "KH OA NF FH IS"},
                                 {"`[.0en.1bi.0a]", "EA MH BH IS AO"},
                                 {"`[.1ni.0no]", "NH IS NH OO"},
                                 {"`[.0ek.1sa]", "EA GS AS"},
                                 {"`[.0ak.1to]", "AA GO TH OS"},
                                 {"`[.1ap.0to]", "AS BO TH OO"},
                                 {"`[.0ab.1sur]", "AA BO SH US RO"},
                                 {"`[.0is.1la]", "IA SO LH AS"},
                                 {"`[.1mis.0mo]", "MH IS SO MH OO"},
                                 {"`[.1rey]", "RH ES IO"},
                                 {"`[.1ay]", "AS IO"},
                                 {"`[.1yo]", "IJ OS"},
                                 {"`[.0aw.1to]", "AA UO TH OS"},
                                 {"`[.1kwa]", "KH WH AS"},
                                 {"`[.0des.1de]", "DH EA ZS DF ES"},  // voiced "s", then "d" after it
                             },
                             {"`[.ka.1sa]", "`[.1kaq]"});
}

TEST(PhoneMapperItIt, Conversions) {
  PhoneMapperItIt mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // A doubled consonant mostly becomes one phone: "b.b" gives "B2" and "T.T" gives "ST", and "t]
  // `[.1t" does so across a word end. Two "s" do not merge and give "ZH ZH", and the single symbol
  // "R" gives "RH RH". Stressed "o" is "OX" and unstressed "o" is "OO", so "`[.0an.1go]" ends in
  // "OX" and "`[.1mat.0to]" in "OO".
  testing::expectConversions(mapper,
                             {
                                 {"`[.1bab.0bo]", "BH AS B2 OO"},
                                 {"`[.1mat.0to]", "MH AS T2 OO"},
                                 {"`[.1pap.0pa]", "PH AS P2 AA"},
                                 {"`[.1bok.0ka]", "BH OX K2 AA"},
                                 {"`[.1maJ.0Jo]", "MH AS J2 OO"},
                                 {"`[.0maT.1Ta]", "MH AA ST AS"},
                                 {"`[.1paC.0Ca]", "PH AS CH AA"},
                                 {"`[.1fad.0do]", "FH AS DH OO"},
                                 {"`[.0an.1go]", "AA NG GH OX"},
                                 {"`[.0an.1ko]", "AA NH KH OX"},
                                 {"`[.1pcs.0so]", "PH OX ZH ZH OO"},
                                 {"`[.1ka.0Ro]", "KH AS RH RH OO"},
                                 {"`[.1pat] `[.1to]", "PH AS T2 OX"},  // the next phone may start the next word
                                 {"`[.1pE.0ne]", "PH EX NH EE"},
                             },
                             {"`[.ka.1sa]", "`[.1kaq]"});
}

TEST(PhoneMapperDeDe, Conversions) {
  PhoneMapperDeDe mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // Equal to the row count that the built-in table test expects for de_de.map, so each row has its
  // own symbol.
  EXPECT_EQ(mapper.symbolTable()->count(), 51);
  // de_de.map has no context rules, so these changes are made in the mapper's code. An "@" between
  // a consonant and "n" disappears: "t@n" becomes "TN N0" and "m@n" the single phone "M:". "r" is
  // "R" before a vowel and "R#" after one when no vowel follows. The first failing text has a
  // vowel without a stress digit.
  testing::expectConversions(
      mapper,
      {
          {"`[.1ha.0b@n]", "H A: BN MN0"},  // the stop released into the nasal, then the schwa after it
          {"`[.1le.0g@n]", "L E: GN N)N0"},
          {"`[.1ra.0t@n]", "R A: TN N0"},
          {"`[.1ko.0m@n]", "K O: M:"},
          {"`[.1ko.0n@m]", "K O: N:"},
          {"`[.1fa.0l@n]", "F A: L N0"},
          {"`[.1ha.0d@l]", "H A: D L0"},
          {"`[.1fa.0t@r]", "F A: T R0"},
          {"`[.1har.0ta]", "H A: R# T A:"},
          {"`[.1har]", "H A: R#"},
          {"`[.1ra]", "R A:"},
          {"`[.1al]", "? A: L"},           // word-initial vowel
          {"`[.0be.1al]", "B E) ? A: L"},  // initial vowel of a stressed syllable
          {"`[.1be.0al]", "B E: A: L"},    // of an unstressed one: none
          {"`[.1ab.0m@n]", "? A: BN M:"},  // "b" before a nasal; the long nasal after it
          {"`[.1'aj'.0'oe~']", "? EI OE N)"},
      },
      {"`[.1ha.be]", "`[.1haq]"});
}

TEST(PhoneMapperJaJp, Conversions) {
  PhoneMapperJaJp mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // One symbol for each of the 31 rows of ja_jp.map.
  EXPECT_EQ(mapper.symbolTable()->count(), 31);
  // None of these texts has stress digits. A consonant repeated after a vowel merges into one "Q"
  // phone, so "ka.t.ta" gives "Qt". It does not merge at the start of a word, as in "`[t.ta]", nor
  // for "m.m". A capital "O" gives two phones, "o o:", so "ko.O" ends in "o o o:".
  testing::expectConversions(mapper,
                             {
                                 {"`[ka.t.ta]", "k a Qt a"},
                                 {"`[ki.p.pu]", "k i Qp u"},
                                 {"`[ga.k.ko.O]", "g a Qk o o o:"},
                                 {"`[ma.t'tS'a]", "m a Qch a"},
                                 {"`[ka.d'dZ'a]", "k a Qj a"},
                                 {"`[to.t.tsu]", "t o Qts u"},
                                 {"`[ts.na.mi]", "ts n a m i"},
                                 {"`[to.t'ts'u]", "t o t ts u"},
                                 {"`[ha.p.pyA]", "h a Qpy a a:"},
                                 {"`[kyo.O]", "ky o o o:"},
                                 {"`[t.ta]", "t t a"},
                                 {"`[ka] `[tta]", "k a t t a"},
                                 {"`[kaNa]", "k a _n a"},
                                 {"`[ma.m.ma] `[ka.c.ca]", "m a m m a k a Qsh a"},
                                 {"`[tO.kyO]", "t o o: ky o o:"},
                             },
                             {"`[kaq]"});
}

}  // namespace
}  // namespace miravel::baseform
