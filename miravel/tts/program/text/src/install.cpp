// Installs the text analysis rules into the registry: one line per procedure built.
#include "miravel/tts/program/text/text.h"

#include "miravel/tts/program/text/abbreviation_tests.h"
#include "miravel/tts/program/text/digit_strings.h"
#include "miravel/tts/program/text/guarded_invocations.h"
#include "miravel/tts/program/text/inline_annotations.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/input_reading.h"
#include "miravel/tts/program/text/invoked_text_rules.h"
#include "miravel/tts/program/text/number_formats.h"
#include "miravel/tts/program/text/punctuation.h"
#include "miravel/tts/program/text/sentence_analysis.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/text/signs.h"
#include "miravel/tts/program/text/spell_modes.h"
#include "miravel/tts/program/text/spelled_words.h"
#include "miravel/tts/program/text/text_phase.h"
#include "miravel/tts/program/text/text_tests.h"
#include "miravel/tts/program/text/user_dictionary.h"
#include "miravel/tts/program/text/word_neighbours.h"

namespace miravel::tts {

// Connects the entry objects of namespace text with the bodies that do the work. Inside
// miravel::tts the plain name on the right of a line means the function, while the qualified name
// on the left means the entry, so the two can share a name without clashing. Rules that call
// through text::, as handleLetters does with text::invokeSplitPluralSuffix, reach whatever was
// installed under that entry, whereas direct calls such as the one to testPhraseInitialWord in
// letters.cpp do not pass through here. No entry is named twice, so no line overrides an earlier
// one.
void installTextRules() {
  // The phases.
  text::readInputCharacters.install(readInputCharacters);
  text::readInputSentence.install(readInputSentence);
  text::runTextPhase.install(runTextPhase);
  text::closeSentenceAtChunkLimit.install(closeSentenceAtChunkLimit);
  text::advanceBreakState.install(advanceBreakState);

  // Character rules before punctuation and letters: annotations, spell modes, backticks, dot and star,
  // words from the dictionaries.
  text::processInlineAnnotation.install(processInlineAnnotation);
  text::spellWordInSpellMode.install(spellWordInSpellMode);
  text::handlePhoneticInput.install(handlePhoneticInput);
  text::spellDotAndStar.install(spellDotAndStar);
  text::replaceWordByDictionary.install(replaceWordByDictionary);

  // Character rules: digits, dashes, the slash, quotes, brackets, "@", currency signs and the rest.
  text::processDigitString.install(processDigitString);
  text::handleDashes.install(handleDashes);
  text::handleSlash.install(handleSlash);
  text::handleQuotes.install(handleQuotes);
  text::handleInvertedMarks.install(handleInvertedMarks);
  text::handleBrackets.install(handleBrackets);
  text::handleAtSign.install(handleAtSign);
  text::handleCurrency.install(handleCurrency);
  // The body installed is the one that first compares the pronunciation variant with the default,
  // so a caller through this entry gets a failure under another variant. readPhoneNumberDigits
  // does the matching without that check and has no entry in this list.
  text::readPhoneNumber.install(readPhoneNumber);
  // The abbreviation rules ask for a ZIP code after a position; where it ends is not theirs to know.
  text::testDigitGroups.install(+[](RuleProgram& p, MarkCell& at) {
    // Receives the end of the ZIP code and is dropped on return, which lets the entry take one
    // mark although the body takes two. The unary plus turns the lambda into a plain function
    // pointer. A success still leaves traces: by then the body has set the number mode, named the
    // digits and placed a pause before them.
    MarkCell end;
    return testDigitGroups(p, at, end);
  });

  // Guarded invocations of the number, letter and abbreviation bodies.
  text::invokeReadDecimalFraction.install(invokeReadDecimalFraction);
  // Not all of the guarded invocations get an entry: those for two digits, three digits, scale
  // words and the range context, for example, are absent from this list and are reached by a
  // direct call.
  text::invokeReadLetterCurrency.install(invokeReadLetterCurrency);
  // Used twice by the letter rules: on the last letter group of an abbreviation with a final
  // period, and on an ordinary run of letters once it is in lower case.
  text::invokeSplitPluralSuffix.install(invokeSplitPluralSuffix);
  text::invokeShouldSpellWord.install(invokeShouldSpellWord);
  text::invokeFoldAccentedLetters.install(invokeFoldAccentedLetters);
  text::invokeTestApostropheS.install(invokeTestApostropheS);
  text::invokeAbbreviationRuleSet.install(invokeAbbreviationRuleSet);
  text::invokeSymbolNameRuleSet.install(invokeSymbolNameRuleSet);
  text::invokeSpecialAbbreviationRuleSet.install(invokeSpecialAbbreviationRuleSet);

  // Letters and spelled words.
  text::foldAccentedLetters.install(foldAccentedLetters);
  // The guarded form installed above calls back through this entry, so both lines are needed
  // before invokeShouldSpellWord can reach a body. The same holds for foldAccentedLetters,
  // splitPluralSuffix and testApostropheS.
  text::shouldSpellWord.install(shouldSpellWord);
  text::splitPluralSuffix.install(splitPluralSuffix);
  text::testApostropheS.install(testApostropheS);
  // Has no guarded counterpart in this list; handleLetters checks for module 1 itself before it
  // calls this entry.
  text::joinHyphenatedPrefix.install(joinHyphenatedPrefix);
  text::readEmailAddress.install(readEmailAddress);

  // Word context and the tests the other rules share.
  text::markNeighbourWords.install(markNeighbourWords);
  text::clearWordContextMarks.install(clearWordContextMarks);
  text::testCapitalizedWord.install(testCapitalizedWord);
  text::testAdjacentQuote.install(testAdjacentQuote);
  text::testHyphenContext.install(testHyphenContext);
  text::compareSpanLetters.install(compareSpanLetters);
  text::testWordEnd.install(testWordEnd);
  text::digitTokenValue.install(digitTokenValue);
  text::deleteInputSpan.install(deleteInputSpan);
  text::countWordsInSpan.install(countWordsInSpan);
  text::insertBoundaryBeforeWord.install(insertBoundaryBeforeWord);
  text::testSentenceEndPeriod.install(testSentenceEndPeriod);
  text::testDigitAfterPeriod.install(testDigitAfterPeriod);
  text::findDigitAfterPeriod.install(findDigitAfterPeriod);
  text::testDoubleHyphen.install(testDoubleHyphen);
  text::testPhraseInitialWord.install(testPhraseInitialWord);
  text::setLetterCaseUpper.install(setLetterCaseUpper);
  text::deletePhraseBreakAtWord.install(deletePhraseBreakAtWord);

  // The abbreviations' and the range rule's context tests.
  text::testDigitGroupAfterComma.install(testDigitGroupAfterComma);
  text::testAbbreviationPeriod.install(testAbbreviationPeriod);
  text::checkAbbreviationPeriod.install(checkAbbreviationPeriod);
  text::testCapitalAfterPeriod.install(testCapitalAfterPeriod);
  text::testStreetOrAvenue.install(testStreetOrAvenue);
  text::testSingularNumberWord.install(testSingularNumberWord);
  text::appendPluralS.install(appendPluralS);
  // invokeTestRangeContext reaches its body through this entry, although that invocation itself is
  // not installed here.
  text::testRangeContext.install(testRangeContext);

  // The user dictionaries.
  text::useUserDictionaryEntry.install(useUserDictionaryEntry);
  text::lookupWordDictionaries.install(lookupWordDictionaries);
  // expandAbbreviation asks this entry up to twice for one word, first without the final period
  // and then with it, and reads abbreviationKeyRestored after the second miss.
  text::lookupAbbreviationUserDictionary.install(lookupAbbreviationUserDictionary);

  // Phrase breaks.
  text::setPauseDuration.install(setPauseDuration);
  text::setQuestionBreakPause.install(setQuestionBreakPause);
  text::insertCommaPhraseBreak.install(insertCommaPhraseBreak);

  // Guarded invocations of the word rules.
  text::invokeAnalyzeContraction.install(invokeAnalyzeContraction);
  text::invokeFunctionWordRuleSet.install(invokeFunctionWordRuleSet);
  text::invokeApplyWordAnnotation.install(invokeApplyWordAnnotation);
  text::invokeClassifyWordByMorphs.install(invokeClassifyWordByMorphs);
  text::invokeClassifyVerbForms.install(invokeClassifyVerbForms);
  text::invokeResolveAmbiguousWordClass.install(invokeResolveAmbiguousWordClass);
  text::invokeResolveSubcategory.install(invokeResolveSubcategory);
}

}  // namespace miravel::tts
