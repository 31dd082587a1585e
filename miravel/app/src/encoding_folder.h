// The private folder in which a first run encodes the demo's songs (demo.h clears those that first runs
// killed meanwhile left behind).
#pragma once

#include <string>

namespace miravel::app::demo {

// Where songs are encoded: TMPDIR where it names a folder, else the system's, as the C library's
// temporary files fall back.
std::string temporaryFolder();

// A folder made new for this run in the temporary folder ("miravel-demo-XXXXXX", mode 0700, so that
// nobody else can put a name into it), held (locked) while the run lives, and removed with what it
// holds when the object goes.
class EncodingFolder {
 public:
  EncodingFolder() = default;
  EncodingFolder(const EncodingFolder&) = delete;
  EncodingFolder& operator=(const EncodingFolder&) = delete;
  ~EncodingFolder();

  // Makes the folder the first time it is asked for; false with the reason in `error` when it cannot be
  // made.
  bool make(std::string* error);
  // Its host path, once made.
  const std::string& path() const { return path_; }
  // Removes a file made in it (the name, never what a link there points at).
  void remove(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;  // the folder, locked while this run encodes in it
};

}  // namespace miravel::app::demo
