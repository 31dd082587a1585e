// Installs the exception rule sets into the registry: one line per procedure built.
#include "miravel/tts/program/exceptions/exceptions.h"

#include "miravel/tts/program/exceptions/abbreviations.h"
#include "miravel/tts/program/exceptions/ambiguous_words.h"
#include "miravel/tts/program/exceptions/context_words.h"
#include "miravel/tts/program/exceptions/exception_lists.h"
#include "miravel/tts/program/exceptions/function_words.h"
#include "miravel/tts/program/exceptions/homographs.h"
#include "miravel/tts/program/exceptions/morph_sets.h"
#include "miravel/tts/program/exceptions/special_abbreviations.h"
#include "miravel/tts/program/exceptions/symbol_names.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/text.h"

namespace miravel::tts {

void installExceptionRules() {
  exceptions::modifierNounRuleSet.install(modifierNounRuleSet);
  exceptions::compoundNounRuleSet.install(compoundNounRuleSet);
  // While the text rules read inline annotations as words, the front end's start annotations would reach
  // the function words ("`v1": wun) and be spoken; set 2 comes into use together with the annotations.
  if (text::processInlineAnnotation.installed()) exceptions::functionWordRuleSet.install(functionWordRuleSet);
  exceptions::ambiguousWordRuleSet.install(ambiguousWordRuleSet);
  exceptions::homographRuleSet.install(homographRuleSet);
  exceptions::contextWordRuleSet.install(contextWordRuleSet);
  exceptions::compoundWordRuleSet.install(compoundWordRuleSet);
  exceptions::prefixRuleSet.install(prefixRuleSet);
  exceptions::shortPrefixRuleSet.install(shortPrefixRuleSet);
  exceptions::contractionRuleSet.install(contractionRuleSet);
  exceptions::suffixRuleSet.install(suffixRuleSet);
  exceptions::personNameRuleSet.install(personNameRuleSet);
  exceptions::placeNameRuleSet.install(placeNameRuleSet);
  exceptions::exceptionRuleSetAC.install(exceptionRuleSetAC);
  exceptions::exceptionRuleSetDF.install(exceptionRuleSetDF);
  exceptions::exceptionRuleSetGO.install(exceptionRuleSetGO);
  exceptions::exceptionRuleSetPR.install(exceptionRuleSetPR);
  exceptions::exceptionRuleSetST.install(exceptionRuleSetST);
  exceptions::exceptionRuleSetUZ.install(exceptionRuleSetUZ);
  exceptions::abbreviationRuleSet.install(abbreviationRuleSet);
  exceptions::symbolNameRuleSet.install(symbolNameRuleSet);
  exceptions::specialAbbreviationRuleSet.install(specialAbbreviationRuleSet);
  exceptions::functionWordExceptionRuleSet.install(functionWordExceptionRuleSet);
  exceptions::priorityExceptionRuleSet.install(priorityExceptionRuleSet);
}

}  // namespace miravel::tts
