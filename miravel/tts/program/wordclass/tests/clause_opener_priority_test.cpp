// The break priority of subordinators, prepositions, wh-words, "that" and "not", and the modifier before
// them.
#include "miravel/tts/program/wordclass/clause_opener_priority.h"

#include "break_priority_fixture.h"
#include "miravel/tts/program/wordclass/coordination_priority.h"

namespace miravel::tts::test {
namespace {

// Gives each rule one word of an annotated text and checks three things: whether the rule takes
// the word, the break priority it sets and the words its span covers afterwards. A row holds them
// in that order after the text and the word's index, so "he ran because it rained", word 2, must
// give kOk, 2 and "because". The first tests call the rules one by one. The last goes through
// testAdjectivePhraseBreak, where a modifier before the word can still change both the priority
// and the span.
constexpr int kOk = kProcSuccess;
// A refused word keeps priority 0 and a span of just itself. That differs from kOk with 0, where
// the rule took the word and decided on no priority.
constexpr int kNo = kProcFailure;

class ClauseOpenerPriorityTest : public BreakPriorityFixture {};

// The neighbours decide, not the word alone: "because" gets 2, but "whether" after "to" gets 0.
// "so" gets 2 before "then", "the car" or "long", and 0 before a verb or at the end of the text.
// "since" is drawn as a preposition and still handled here: 2 before an ing verb, a subject
// pronoun or "then", 0 before the noun "Monday".
TEST_F(ClauseOpenerPriorityTest, Subordinators) {
  // For "as" the span is widened even where the priority ends as 0: "as we" covers two words and
  // gets 0. A form of "be" before it turns the 2 of "as if" and of "as long as" into 0 without
  // shortening the span. In "as long as you" the span also takes in the word after the second
  // "as".
  expectPriorities(setPrioritySubordinator,
                   {
                       {"he ran{category=verb} home", 1, kNo, 0, "ran"},
                       {"how to whether{subcat=subord} it", 2, kOk, 0, "whether"},
                       {"he ran because{subcat=subord} it rained", 2, kOk, 2, "because"},
                       // "so that": the span covers "that"; "so" before a verb gets nothing.
                       {"he ran so{subcat=so} that{subcat=that} he won", 2, kOk, 2, "so that"},
                       {"he ran so{subcat=so} then he won", 2, kOk, 2, "so"},
                       {"he ran so{subcat=so} the{category=det} car won", 2, kOk, 2, "so"},
                       {"stay so{subcat=so} long as you like", 1, kOk, 2, "so"},
                       {"I think so{subcat=so} went{category=verb} the story", 2, kOk, 0, "so"},
                       {"I think so{subcat=so}", 2, kOk, 0, "so"},
                       // "as": the span first covers the next word, or "as long as"; then the rows.
                       {"such{subcat=such} as{subcat=as} this one", 1, kOk, 0, "as this"},
                       {"he left as{subcat=as} if{subcat=subord} to go", 2, kOk, 2, "as if"},
                       {"it was{subcat=be} as{subcat=as} if{subcat=subord} to go", 2, kOk, 0, "as if"},
                       {"he left as{subcat=as} for{category=prep} me", 2, kOk, 2, "as for"},
                       {"wait as{subcat=as} long as{subcat=as} you like", 1, kOk, 2, "as long as you"},
                       {"is{subcat=be} as{subcat=as} long as{subcat=as} you like", 1, kOk, 0, "as long as you"},
                       {"he left as{subcat=as} we said", 2, kOk, 0, "as we"},
                       {"he left as{subcat=as}", 2, kOk, 0, "as"},
                       // "since"
                       {"he left since{category=prep} walking{category=verb,subcat=ing} hurt", 2, kOk, 2, "since"},
                       {"he left since{category=prep} he{subcat=subj} was ill", 2, kOk, 2, "since"},
                       {"he left since{category=prep} then we sat", 2, kOk, 2, "since"},
                       {"here since{category=prep} Monday{category=noun}", 1, kOk, 0, "since"},
                   });
}

// A plain object gives 0 and a clause or an ing form gives more: "before noon" 0, "before he ate"
// 2, "by hand" 0, "by sewing" 3. The word before can cancel this: "about whether" gets 2 after the
// noun "ask" and 0 after the verb "ask". "before" and "after" are not alike, since "soon after he
// ate" gets 0.
TEST_F(ClauseOpenerPriorityTest, Prepositions) {
  // Fixed phrases widen the span only when the whole phrase is there: "for the sake of" is covered
  // to its end with priority 2, while "for the peace" falls back to "for" with 0. "to" before a
  // verb gets 3 after a noun and 0 after an adverb or "want"; "to not" gets 2.
  expectPriorities(setPriorityPreposition,
                   {
                       {"he ran{category=verb} home", 1, kNo, 0, "ran"},
                       {"not{category=not} for{category=prep} me", 1, kOk, 0, "for"},
                       {"it is{subcat=be} for{category=prep} me", 2, kOk, 0, "for"},
                       {"all except{category=prep} for me", 1, kOk, 2, "except"},
                       {"all except{category=prep} me", 1, kOk, 0, "except"},
                       {"ask{category=noun} about{category=prep} whether it", 1, kOk, 2, "about"},
                       {"ask{category=verb} about{category=prep} whether it", 1, kOk, 0, "about"},
                       {"out{category=prep} of{category=prep} it", 1, kOk, 0, "of"},
                       {"left before{category=prep} eating{category=noun,subcat=ing} it", 1, kOk, 2, "before"},
                       {"left before{category=prep} he{subcat=subj} ate", 1, kOk, 2, "before"},
                       {"left before{category=prep} noon", 1, kOk, 0, "before"},
                       {"soon after{category=prep} he{subcat=subj} ate", 1, kOk, 0, "after"},
                       {"left after{category=prep} what{category=wh} he said", 1, kOk, 2, "after"},
                       {"said{category=verb} after{category=prep} what{category=wh} he said", 1, kOk, 2, "after"},
                       {"said{category=verb} after{category=prep} who{category=wh} came", 1, kOk, 0, "after"},
                       // "of whether", "of what": 4; after a word that is no verb the row for "whether" comes first.
                       {"think{category=verb} of{category=prep,subcat=of} whether he came", 1, kOk, 4, "of"},
                       {"the question of{category=prep,subcat=of} whether he came", 2, kOk, 2, "of"},
                       {"the question of{category=prep,subcat=of} what{category=wh} he did", 2, kOk, 4, "of"},
                       {"the question of{category=prep,subcat=of} time", 2, kOk, 0, "of"},
                       // "in order to" gets 2 on the whole span; "in" before an ing noun 3.
                       {"we came in{category=prep} order to help", 2, kOk, 2, "in order to"},
                       {"good in{category=prep} swimming{category=noun,subcat=ing} and", 1, kOk, 3, "in"},
                       {"good in{category=prep} that{category=comp} he", 1, kOk, 2, "in"},
                       {"good in{category=prep} bed", 1, kOk, 0, "in"},
                       {"time{category=noun} to{category=prep,subcat=inf} go", 1, kOk, 3, "to"},
                       {"else{category=adv} to{category=prep,subcat=inf} go", 1, kOk, 0, "to"},
                       {"want to{category=prep,subcat=inf} go", 1, kOk, 0, "to"},
                       {"want to{category=prep} not go", 1, kOk, 2, "to"},
                       {"made by{category=prep} hand", 1, kOk, 0, "by"},
                       {"made by{category=prep} sewing{category=verb,subcat=ing} it", 1, kOk, 3, "by"},
                       {"far beyond{category=prep} what{category=comp} he", 1, kOk, 2, "beyond"},
                       {"left on{category=prep} grounds that", 1, kOk, 2, "on grounds"},
                       {"left for{category=prep} the sake of peace", 1, kOk, 2, "for the sake of"},
                       {"left for{category=prep} the peace", 1, kOk, 0, "for"},
                   });
}

TEST_F(ClauseOpenerPriorityTest, WhWordsThatAndNot) {
  // The same word differs by what precedes it: "why" gets 4 after the ing form "asking", 0 after
  // the verb "asked" and 2 in "why not" at the start of the text, where no word precedes it. A
  // preposition before "whom" gives 0. "then" is an adverb and not a wh-word, so the rule refuses
  // it.
  expectPriorities(setPriorityWhWord, {
                                          {"to{category=prep} whom{category=wh} it", 1, kOk, 0, "whom"},
                                          {"why{category=wh} not{category=not} go", 0, kOk, 2, "why"},
                                          {"men who{category=wh} came", 1, kOk, 0, "who"},
                                          {"asking{subcat=ing} why{category=wh} he", 1, kOk, 4, "why"},
                                          {"asked{category=verb} why{category=wh} he", 1, kOk, 0, "why"},
                                          {"the day when{category=wh} he", 2, kOk, 3, "when"},
                                          {"the day then{category=adv} he", 2, kNo, 0, "then"},
                                      });
  // "man" is drawn without a category, so its rows turn on the words further back. Past adjectives
  // and adverbs stands a determiner in "the big very old man", a preposition in "in big man" and a
  // word of subcat so in "was very man", and each gives 2. "he saw man" offers none of these and
  // gives 0. A word drawn as a noun, such as "car", is enough by itself.
  expectPriorities(
      setPriorityThat,
      {
          {"it was all that{subcat=that} he did", 3, kOk, 0, "that"},
          {"and now that{subcat=that} he did", 2, kOk, 0, "that"},
          {"he said that{category=comp,subcat=that} it", 2, kOk, 2, "that"},
          {"the car{category=noun} that{subcat=that} he drove", 2, kOk, 2, "that"},
          {"so that{subcat=that} running{category=verb,subcat=ing} man", 1, kOk, 2, "that"},
          {"the{category=det} big{category=adj} very{category=adv} old{category=adj} man that{subcat=that} came", 5,
           kOk, 2, "that"},
          {"in{category=prep} big{category=adj} man that{subcat=that} came", 3, kOk, 2, "that"},
          {"was{subcat=so} very{category=adv} man that{subcat=that} came", 3, kOk, 2, "that"},
          {"he saw man that{subcat=that} came", 3, kOk, 0, "that"},
          {"he saw{category=verb} that{subcat=that} it", 2, kOk, 0, "that"},
      });
  // "happy not to go" gets 3, but 0 once "since" or "if" stands earlier, even with other words
  // between as in "since he is happy". The category of the word before matters too: the verb
  // "tried" before "not to" gives 0. After the verb "is", "not just" gets 2 and "not here" 0.
  expectPriorities(
      setPriorityNot,
      {
          {"it was{category=aux} not{category=not} for me", 2, kOk, 0, "not"},
          {"and not{category=not} for{category=prep} me", 1, kOk, 3, "not"},
          {"since{category=prep} he is happy{category=adj} not{category=not} to{category=prep,subcat=inf} go", 4, kOk,
           0, "not"},
          {"if{subcat=subord} happy{category=adj} not{category=not} to{category=prep,subcat=inf} go", 2, kOk, 0, "not"},
          {"he is happy{category=adj} not{category=not} to{category=prep,subcat=inf} go", 3, kOk, 3, "not"},
          {"he tried{category=verb} not{category=not} to{category=prep,subcat=inf} go", 2, kOk, 0, "not"},
          {"it is{category=verb} not{category=not} just this", 2, kOk, 2, "not"},
          {"it is{category=verb} not{category=not} here", 2, kOk, 0, "not"},
          {"it is{category=verb} now here", 2, kNo, 0, "now"},
      });
}

// Through the driver, so that the modifier rule runs after the rule that took the word.
TEST_F(ClauseOpenerPriorityTest, AModifierBeforeTheWordWidensTheSpan) {
  // Compare with the direct calls above: "who" alone got 0 there, and "only who" gets 2 here
  // because the modifier raises it. "only as we" shows the span growing on both sides, by "only"
  // in front and by the next word behind, with the priority still 0. Category decides whether
  // "right" joins: as an adverb it is covered, as a noun it is not. In "was just because" the form
  // of "be" is found past "just", so the 2 of "because" becomes 0 and "just" stays outside. The
  // last row has no word before it and keeps its 2.
  expectPriorities(
      testAdjectivePhraseBreak,
      {
          // "exactly when": with no adverb before "exactly" the priority becomes 0; "very exactly when" keeps it.
          {"he left exactly{category=adv,subcat=ly} when{category=wh} we came", 3, kOk, 0, "when"},
          {"he left very{category=adv} exactly{category=adv,subcat=ly} when{category=wh} we came", 4, kOk, 3, "when"},
          {"he left quite{category=noun} exactly{category=adv,subcat=ly} when{category=wh} we came", 4, kOk, 3, "when"},
          {"he left now{category=adv} exactly{category=adv,subcat=ly} when{category=wh} we came", 4, kOk, 3,
           "exactly when"},
          // "only if": the span starts at "only"; a priority 0 becomes 2, except for prepositions and words of
          // subcat as or neg.
          {"he goes only{category=adv} if{subcat=subord} we come", 3, kOk, 2, "only if"},
          {"he saw only{category=adv} who{category=wh} came in", 3, kOk, 2, "only who"},
          {"he came only after{category=prep} dark{category=noun} fell", 3, kOk, 0, "only after"},
          {"he came only as{subcat=as} we{category=pro} said", 3, kOk, 0, "only as we"},
          {"go right{category=adv} after{category=prep} dark{category=noun} fell", 2, kOk, 0, "right after"},
          {"go right{category=noun} after{category=prep} dark{category=noun} fell", 2, kOk, 0, "after"},
          {"it came in part because{subcat=subord} of rain", 4, kOk, 2, "in part because"},
          {"he did not{category=not} only who{category=wh} came", 4, kOk, 2, "not only who"},
          // A form of "be" before the span: priority 0, the span stays.
          {"it was{subcat=be} because{subcat=subord} of rain", 2, kOk, 0, "because"},
          {"it was{subcat=be} just{category=adv} because{subcat=subord} of rain", 3, kOk, 0, "because"},
          {"because{subcat=subord} of rain", 0, kOk, 2, "because"},
      });
}

}  // namespace
}  // namespace miravel::tts::test
