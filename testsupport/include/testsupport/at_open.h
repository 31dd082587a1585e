// A test's hook in its process's own opens (open, openat, fopen and their 64-bit names): the moment
// before a file whose last name is the one given is opened, the name is changed as the test asks. Code
// that looks at a name and then opens it by that name meets the change at the open, every time; code
// whose open refuses a link in the call itself refuses it, every time. So a check-then-open gap is
// shown without a race.
//
// In a test binary: link the object library orv_test_at_open and arm a hook with AtOpen. In a program a
// test runs: preload orv_at_open_preload (ORV_AT_OPEN_PRELOAD names it) with the environment of
// atOpenEnvironment (and testsupport/program_run.h's preloading()).
#pragma once

#include <string>
#include <vector>

namespace orv::testsupport {

struct AtOpenChange {
  enum class Kind {
    Link,      // a symbolic link to `a` is made at the name when nothing is there
    Exchange,  // the host names a and b are exchanged in one step (RENAME_EXCHANGE)
  };
  Kind kind = Kind::Link;
  std::string lastName;  // the last name of the paths it acts at
  std::string a, b;
  bool once = false;  // only at the first such open
};

// Armed while it lives (one at a time in a process).
class AtOpen {
 public:
  explicit AtOpen(AtOpenChange change);
  ~AtOpen();
  AtOpen(const AtOpen&) = delete;
  AtOpen& operator=(const AtOpen&) = delete;
  // How often it has changed the name.
  unsigned long times() const;

  struct Armed;

 private:
  Armed* armed_;
};

// The environment entries that arm the same change in a program started with the preloaded hook.
std::vector<std::string> atOpenEnvironment(const AtOpenChange& change);

}  // namespace orv::testsupport
