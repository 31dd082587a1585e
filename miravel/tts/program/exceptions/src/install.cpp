// Installs the exception rule sets into the registry: one line per procedure built.
#include "miravel/tts/program/exceptions/exceptions.h"

#include "miravel/tts/program/exceptions/abbreviations.h"
#include "miravel/tts/program/exceptions/context_words.h"
#include "miravel/tts/program/exceptions/homographs.h"
#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/exceptions/symbol_names.h"

namespace miravel::tts {

void installExceptionRules() {
  exceptions::abbreviationRuleSet.install(abbreviationRuleSet);
  exceptions::symbolNameRuleSet.install(symbolNameRuleSet);
  exceptions::homographRuleSet.install(homographRuleSet);
  exceptions::contextWordRuleSet.install(contextWordRuleSet);
}

}  // namespace miravel::tts
