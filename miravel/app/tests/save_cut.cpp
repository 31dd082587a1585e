// Preloaded into the player by the test that cuts a first run at each of its saves (never linked into
// the program): with MIRAVEL_TEST_CUT_AFTER_SAVES=N the process is killed the moment its N-th save has
// landed, as a power cut or a kill at that moment would leave the device root. A save lands when its
// new content takes the file's name (a rename that succeeds). With MIRAVEL_TEST_CUT_BEFORE=NAME it is
// killed at the first save of a file of that last name the moment before it lands: its new content is
// whole and named beside the file, and has not taken the file's place.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

long cutAfter() {
  static const long count = [] {
    const char* text = std::getenv("MIRAVEL_TEST_CUT_AFTER_SAVES");
    char* end = nullptr;
    const long n = text ? std::strtol(text, &end, 10) : 0;
    return text && *text && !*end && n > 0 ? n : 0L;
  }();
  return count;
}

std::atomic<long>& landed() {
  static std::atomic<long> count{0};
  return count;
}

// Counts a save that landed, and kills the process at the one asked for.
int landing(int rc) {
  if (rc == 0 && cutAfter() > 0 && landed().fetch_add(1) + 1 == cutAfter()) raise(SIGKILL);
  return rc;
}

// Kills the process before a save of the file named lands.
void beforeLanding(const char* to) {
  const char* name = std::getenv("MIRAVEL_TEST_CUT_BEFORE");
  if (!name || !*name || !to) return;
  const char* slash = std::strrchr(to, '/');
  if (std::strcmp(slash ? slash + 1 : to, name) == 0) raise(SIGKILL);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  beforeLanding(to);
  return landing(next(from, to));
}

// A save inside a folder's descriptor lands with renameat.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  using RenameAt = int (*)(int, const char*, int, const char*);
  static const RenameAt next = reinterpret_cast<RenameAt>(dlsym(RTLD_NEXT, "renameat"));
  beforeLanding(to);
  return landing(next(fromFolder, from, toFolder, to));
}
