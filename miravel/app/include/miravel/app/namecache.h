// The song names' pronunciation records kept between runs, in one file under the device root, so that a
// start does not make again what an earlier one made. A record is kept with its name and with what made
// it: the build of baseform generation and of the speech output under it, and the recognizer data that
// named the language. A file of another maker, or one that is damaged in any way, is passed over whole, and its
// records are made again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "compat/mfc/cstring.h"

namespace miravel::app {

class NameCache {
 public:
  // What makes the records: the builds that hold baseform generation and the speech output, and the
  // recognizer data (the labeler image) given.
  static std::string MakerOf(const void* labeler, std::uint32_t size);

  // Reads the device file when it holds records of this maker; else starts empty. Forgets what it held.
  void Load(const CString& path, const std::string& maker);
  // The record kept for the name, or null.
  const std::string* Find(const std::string& name);
  void Put(const std::string& name, const std::string& record);
  // Whether a record was put since the file was read or saved.
  bool Changed() const { return changed_; }
  // Saves the records of the names found or put since the load, and as many of the others as fit under
  // the limit; false with the reason in `error`.
  bool Save(std::string* error);
  std::size_t Size() const { return records_.size(); }

  // Records that a file keeps at most.
  static constexpr std::size_t kMostRecords = 50000;

 private:
  struct Entry {
    std::string record;
    bool used = false;
  };
  CString path_;
  std::string maker_;
  std::map<std::string, Entry> records_;
  bool changed_ = false;
};

}  // namespace miravel::app
