// A plug-in for the library-loading tests. It uses the kernel like a real plug-in would, so that
// the tests can see it shares the host's kernel state.
#include "compat/kernel/kernel.h"

extern "C" __attribute__((visibility("default"))) int OrvTestAnswer() { return 42; }

// Signals the named event that the host created.
extern "C" __attribute__((visibility("default"))) BOOL OrvTestSignal(LPCWSTR name) {
  HANDLE h = CreateEvent(nullptr, TRUE, FALSE, name);
  BOOL existed = GetLastError() == ERROR_ALREADY_EXISTS;
  SetEvent(h);
  CloseHandle(h);
  return existed;
}
