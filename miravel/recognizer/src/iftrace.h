// Entry, exit and error lines of the recognizer's interface functions (component 6).
#pragma once

#include "os_seam.h"

namespace miravel::recognizer::os {

// Whether the interface's trace is at `level` or above.
inline bool interfaceTraceAt(int level) { return traceLevel(kTraceInterface) >= level; }

// Writes the entry line of a function when made; rc() writes its exit line (code 0) or error
// line and hands the code back. A function traced per buffer enters at a higher level and may
// write only its failures.
class InterfaceTrace {
 public:
  explicit InterfaceTrace(const char* name, int entryLevel = 3) : name_(name), entryLevel_(entryLevel) {
    if (interfaceTraceAt(entryLevel_)) trace(kTraceInterface, "%s %s()\n", "Entry-", name_);
  }
  template <class Code>
  Code rc(Code code, bool onlyFailures = false) const {
    if (code == 0 && !onlyFailures && interfaceTraceAt(entryLevel_))
      trace(kTraceInterface, "%s %s() rc=%d\n", " Exit-", name_, 0);
    else if (code != 0 && interfaceTraceAt(2))
      trace(kTraceInterface, "%s %s() rc=%d\n", "ERROR-", name_, static_cast<int>(code));
    return code;
  }

 private:
  const char* name_;
  int entryLevel_;
};

}  // namespace miravel::recognizer::os
