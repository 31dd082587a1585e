// A test's hook in its process's own opens (open, openat, fopen in all their forms): the moment before a
// file whose last name is the one given is opened, the name is changed as the test asks. Code that looks
// at a name and then opens it by that name meets the change at the open, every time; code whose open
// refuses a link in the call itself refuses it, every time. So a check-then-open gap is shown without a
// race. Armed for the Nth opening of the name for reading, it changes a file between two readings a
// program makes of it, as another program on the device may at any moment. Holding a program at an open,
// it lets a test run another program at a chosen step of this one.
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
    Move,      // the file at host path `a` is moved into the name's place (the same file system)
    Remove,    // the name is removed
    Hold,      // the open waits until a file is at host path `a`, having made an empty file at host path `b`
               // (so that a test knows the program has come that far, and what it does meanwhile comes
               // between the program's steps before and after that open)
  };
  Kind kind = Kind::Link;
  std::string lastName;  // the last name of the paths it acts at
  std::string a, b;
  bool once = false;  // only at the first such open
  // When not 0: only at the at-th opening of the name for reading (no write access asked, nothing made),
  // counted from 1.
  unsigned at = 0;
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
