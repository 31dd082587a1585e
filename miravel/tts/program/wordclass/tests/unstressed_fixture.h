// What the tests of the unstressed-word bodies share: a body run on one word of a sentence with the span
// of that word's phrase, the sentence marks set as the sentence analysis sets them, and the outcome in one
// line ("0 right:-1 now:3 @right": the answer, the levels and the word the driver resumes at).
#pragma once

#include <string>

#include "phrase_fixture.h"

namespace miravel::tts::test {

class UnstressedFixture : public PhraseFixture {
 protected:
  // Draws the sentence (phrase 0 of the given type, the others statements) and runs `body` on word i with
  // the span of its phrase.
  template <class Body>
  std::string run(const char* text, int i, Body&& body, const char* type = ".") {
    words(text);
    setPhraseType(0, type);
    return runOn(i, body);
  }
  template <class Body>
  std::string runOn(int i, Body&& body) {
    setMarkNode(p, p.unitAnchorMark, chart->node(0));
    setMarkNode(p, p.chartStartMark, chart->node(0));
    setMarkNode(p, p.sentenceEndMark, chart->wordEnd(chart->wordCount() - 1));
    onWordResuming(i);
    const int k = phraseHolding(i);
    MarkCell s = chart->mark(chart->phraseStart(k)), e = chart->mark(chart->phraseEnd(k));
    return outcome(body(s, e), i);
  }

 private:
  int phraseHolding(int word) const {
    for (int k = chart->phraseCount() - 1; k >= 0; --k)
      if (!chartPrecedes(p, chart->wordStart(word), chart->phraseStart(k))) return k;
    return 0;
  }
};

// Word fields for the sentences of the tests.
#define PRO "{category=pro}"
#define SUBJ "{category=pro,subcat=subj}"
#define OBJ "{category=pro,subcat=obj}"
#define DEM "{category=dem}"
#define CONJ "{category=conj}"
#define PREP "{category=prep}"
#define BE "{category=aux,subcat=be}"
#define HAV "{category=aux,subcat=hav}"
#define MODAL "{category=aux,subcat=modal}"
#define DOES "{category=aux,subcat=does}"
#define WH "{category=wh}"
#define VERB "{category=verb}"
#define NOUN "{category=noun}"
#define S3 "{stress_level=3}"

}  // namespace miravel::tts::test
